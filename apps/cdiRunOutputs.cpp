// What 'cdi process' adds around a recorded run: key warnings, --quiet, messages on
// standard error.
#include "cdiRunOutputs.h"

#include <filesystem>
#include <iostream>
#include <streambuf>

#include "cdiNoise.h"
#include "cdiRunReport.h"

namespace {

// Takes the log of a --quiet run and keeps none of it.
class DiscardBuffer : public std::streambuf {
  protected:
    // Accepts every character and drops it; not_eof keeps an EOF argument from coming back as EOF,
    // so the stream never sees a failure.
    int overflow(int c) override { return traits_type::not_eof(c); }
    // Claims all count characters were written, so a --quiet log leaves the stream's state good.
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

} // namespace

// Three passes in a fixed order: unknown keys, repeated keys, then the later-line values as
// Describe words them; the flush pushes the warnings out before later output.
void cdiWriteKeyWarnings(const cdiVariables& vars, std::ostream& out, const std::string& prefix)
{
    for (const cdiVariables::UnknownKey& key : vars.unknownKeys) {
        out << prefix << "line " << key.line << ": unknown key '" << key.word << "'";
        if (!key.nearest.empty())
            out << " (did you mean '" << key.nearest << "'?)";
        out << '\n';
    }
    for (const cdiVariables::RepeatedKey& key : vars.repeatedKeys)
        out << prefix << "line " << key.line << ": key '" << key.key
            << "' given again (before on line " << key.earlierLine
            << "); this later value is used\n";
    for (const cdiVariables::LaterLineValue& value : vars.laterLineValues)
        out << prefix << cdiVariables::Describe(value) << '\n';
    out.flush();
}

bool cdiRunAndRecord(const std::string& name, const cdiRunOptions& options, cdiRunControl& control)
{
    cdiRecordedRunOptions run;
    run.nifti = options.nifti;
    run.niftiCompressed = options.niftiCompressed;
    run.noiseMaps = options.noiseMaps;
    // waitForFolder is the inverse of --no-wait.
    run.waitForFolder = !options.noWait;
    run.unit = options.unit;
    // discard and quiet live until the function returns, so the stream passed with --quiet
    // outlives cdiRunRecorded.
    DiscardBuffer discard;
    std::ostream quiet(&discard);
    const cdiRecordedRunResult result =
        cdiRunRecorded(name, run, options.quiet ? quiet : std::cout, control);
    // The log was dropped, so the run's error lines collected in result are written here, after
    // the run has ended.
    if (options.quiet) {
        for (const std::string& line : result.errors)
            std::cerr << line << '\n';
        std::cerr.flush();
    }
    // Without run.json the measured noise is printed instead, and no report is tried.
    if (!result.recorded) {
        std::cerr << "cdi process: " << result.recordError << std::endl;
        for (const std::string& line : cdiNoiseLines(result.noise, result.jzUnit))
            std::cerr << "cdi process: noise: " << line << '\n';
        std::cerr.flush();
        return false;
    }
    // The report is tried even for a run that did not complete; its failure returns false whatever
    // result.completed says.
    if (options.report) {
        std::string path, error;
        if (!cdiRunReport::Write(name, path, error)) {
            std::cerr << "cdi process: the report cannot be written: " << error << std::endl;
            return false;
        }
        // After the log, which stays as the run wrote it; the run's folder is the current one.
        if (!options.quiet)
            std::cout << "Wrote " << (std::filesystem::current_path() / path).string() << "."
                      << std::endl;
    }
    // A stopped run that was recorded still returns false here.
    return result.completed;
}

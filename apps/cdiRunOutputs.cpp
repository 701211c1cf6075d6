// What 'cdi process' adds around a run: key warnings, NIfTI copies of the outputs, the run's
// record.
#include "cdiRunOutputs.h"
#include "cdiThreads.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <streambuf>
#include <vector>

#include "cdiLog.h"
#include "cdiProcessor.h"
#include "cdiRunControl.h"
#include "cdiRunRecord.h"

namespace {

// Passes everything on to another stream unchanged (if there is one) and keeps a
// copy, so that the run's log reaches standard output byte for byte and its error
// lines can be recorded. Unbuffered: a flush of the log flushes the stream behind it.
class TeeBuffer : public std::streambuf {
  public:
    explicit TeeBuffer(std::ostream* target) : out(target) {}
    const std::string& Copy() const { return copy; }

  protected:
    int overflow(int c) override
    {
        if (c == traits_type::eof())
            return traits_type::not_eof(c);
        copy.push_back(static_cast<char>(c));
        if (!out)
            return c;
        out->put(static_cast<char>(c));
        return *out ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        copy.append(text, static_cast<std::size_t>(count));
        if (!out)
            return count;
        out->write(text, count);
        return *out ? count : 0;
    }
    int sync() override
    {
        if (!out)
            return 0;
        out->flush();
        return *out ? 0 : -1;
    }

  private:
    std::ostream* out;
    std::string copy;
};

const std::string ErrorPrefix = "ERROR: ";

// The error lines of a log, from their "ERROR: " (or "File I/O Error: ") on.
std::vector<std::string> ErrorLines(const std::string& log)
{
    static const std::string FilePrefix = "File I/O Error: ";
    std::vector<std::string> errors;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // An error may continue a line that was left open ("...Reading ...File I/O Error").
        const std::size_t at = line.find(ErrorPrefix);
        const std::size_t fileAt = line.find(FilePrefix);
        if (at != std::string::npos)
            errors.push_back(line.substr(at));
        else if (fileAt != std::string::npos)
            errors.push_back(line.substr(fileAt));
    }
    return errors;
}

} // namespace

bool cdiReadParametersQuietly(const std::string& path, cdiVariables& vars)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::is_regular_file(status) ||
        std::filesystem::file_size(path, error) > cdiVariables::MaxFileBytes || error)
        return false;
    std::ifstream in(path);
    if (!in.is_open())
        return false;
    vars.SetFilename(path.c_str());
    vars.Read(in);
    return true;
}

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
    out.flush();
}

bool cdiRunAndRecord(const std::string& name, const cdiRunOptions& options, cdiRunControl& control)
{
    cdiRunRecord record;
    record.start = std::chrono::system_clock::now();
    record.parameterFile = name;
    cdiVariables vars;
    const bool readable = cdiReadParametersQuietly(name, vars);

    std::vector<std::string> niftiFiles;
    if (options.nifti)
        control.beforeCompletion = [&] {
            std::vector<std::string> missing;
            std::string error;
            if (cdiRunFiles::WriteNifti(vars, options.unit, false, niftiFiles, missing, error,
                                        options.noiseMaps))
                return true;
            cdiLog::Current().Error(error);
            return false;
        };

    TeeBuffer tee(options.quiet ? nullptr : &std::cout);
    std::ostream log(&tee);
    cdiProcessor processor;
    processor.SetWaitForFolder(!options.noWait);
    processor.SetNoiseMaps(options.noiseMaps);
    processor.SetNoiseReport(nullptr); // recorded in run.json below
    record.completed = processor.Run(name.c_str(), log, &control);
    log.flush();
    record.end = std::chrono::system_clock::now();
    record.stageTimes = processor.GetStageTimes();
    for (const std::string& line : ErrorLines(tee.Copy())) {
        if (options.quiet)
            std::cerr << line << '\n';
        record.errors.push_back(line.compare(0, ErrorPrefix.size(), ErrorPrefix) == 0
                                    ? line.substr(ErrorPrefix.size())
                                    : line);
    }
    std::cerr.flush();
    // The threads the run's kernels used (--threads, CDI_THREADS or the cores).
    record.threads = std::to_string(cdiThreads::Count());
    record.noise = processor.GetNoise();
    record.jzUnit = cdiCurrentDensityUnit(options.unit);

    if (readable) {
        record.parameters = &vars;
        record.inputs = cdiRunFiles::Inputs(vars);
        std::vector<std::string> candidates;
        std::map<std::string, std::string> units;
        for (const cdiOutputFile& output :
             cdiRunFiles::Outputs(vars, options.unit, options.noiseMaps)) {
            candidates.push_back(output.name);
            units[output.name] = output.unit;
            if (options.nifti && !cdiRunFiles::NiftiName(output.name).empty()) {
                candidates.push_back(cdiRunFiles::NiftiName(output.name));
                units[candidates.back()] = output.unit;
                candidates.push_back(cdiRunFiles::SidecarName(output.name));
            }
        }
        record.outputs = cdiRunRecords::WrittenSince(candidates, record.start);
        for (const std::string& output : record.outputs) {
            const auto unit = units.find(output);
            if (unit != units.end() && !unit->second.empty())
                record.outputUnits[unit->first] = unit->second;
        }
    }
    std::string error;
    if (!cdiRunRecords::Write(cdiRunRecords::FileName, record, error)) {
        std::cerr << "cdi process: " << error << std::endl;
        for (const std::string& line : cdiNoiseLines(record.noise, record.jzUnit))
            std::cerr << "cdi process: noise: " << line << '\n';
        std::cerr.flush();
        return false;
    }
    return record.completed;
}

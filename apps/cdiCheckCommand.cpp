// The 'check' subcommand: tells what a run of a parameter file would meet, without writing
// anything.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "cdiCommands.h"
#include "cdiMemory.h"
#include "cdiParameterArgument.h"
#include "cdiRawSource.h"
#include "cdiRunFiles.h"
#include "cdiRunOutputs.h"
#include "cdiRunPlan.h"
#include "cdiRunRecord.h"
#include "cdiUtf8.h"
#include "cdiVTKReader.h"

namespace {

const char* const CheckDescription =
    "Reads the parameter file as a run would and reports, writing nothing: unknown\n"
    "keys (with the nearest known key), keys given twice, values a run would refuse,\n"
    "raw files (or k-space files) that are missing or shorter than the sizes need,\n"
    "ISMRMRD raw files as a run would meet them (sizes, field of view, coils, noise\n"
    "lines, phase cycles, missing lines, lines shorter or longer than their heads\n"
    "say; from their header and the heads of their lines, not their samples),\n"
    "the memory the run would need against what is available, and the files it\n"
    "would write. After a run (a run.json in the folder) it also prints the noise\n"
    "the run measured: each image's sigma and SNR, and with the noise maps their\n"
    "medians inside the masks. Lines begin with 'problem:' (the run would stop),\n"
    "'warning:' (it would go on, perhaps not as meant) or 'note:'; a last line sums\n"
    "them up.";

const char* const CheckFooter =
    "Environment: CDI_MEMORY_LIMIT_MB caps the memory a run may take (whole MiB).\n"
    "\n"
    "Exit status: 0 a run would go through, 1 it would not (or, with --strict,\n"
    "there are warnings), 2 usage error.";

// Counts problems and warnings for the summary and the exit status. Problem and warning lines are
// printed whatever quiet says; only notes follow it.
struct Report {
    int problems = 0;
    int warnings = 0;
    bool quiet = false; // notes and the summary are not printed
    void Problem(const std::string& text)
    {
        ++problems;
        std::cout << "problem: " << text << '\n';
    }
    void Warning(const std::string& text)
    {
        ++warnings;
        std::cout << "warning: " << text << '\n';
    }
    void Note(const std::string& text) const
    {
        if (!quiet)
            std::cout << "note: " << text << '\n';
    }
};

// What the plan found, then what a run would read: each dataset's input as its source
// describes it, or the k-space files of an earlier run.
void ReportPlan(const cdiRunPlan& plan, Report& report)
{
    // Any finding that is neither a Problem nor a Note is printed as a warning.
    for (const cdiFinding& finding : plan.findings) {
        if (finding.kind == cdiFinding::Kind::Problem)
            report.Problem(finding.text);
        else if (finding.kind == cdiFinding::Kind::Note)
            report.Note(finding.text);
        else
            report.Warning(finding.text);
    }
    // A dataset without a source reads the k-space files of an earlier run. The note about this is
    // printed once, however many datasets do so.
    bool kspaceFiles = false;
    for (const cdiDataset& dataset : plan.datasets)
        kspaceFiles = kspaceFiles || !dataset.source;
    if (kspaceFiles)
        report.Note("process01 is not 1: the k-space files of an earlier run are read");
    for (const cdiDataset& dataset : plan.datasets) {
        // Each source may add a note of its own, and an empty note is skipped.
        const std::string note = dataset.source ? dataset.source->Note(dataset, plan) : "";
        if (!note.empty())
            report.Note(note);
    }
}

} // namespace

cdiParseResult cdiParseCheckArguments(int argc, const char* const* argv, cdiCheckOptions& options)
{
    cdiCommandLine line("cdi check", "cdi check FILE.cdi [--strict] [--noise-maps] [--quiet]",
                        CheckDescription);
    line.Footer(CheckFooter);
    line.Argument("FILE.cdi", options.parameterFile, "the parameter file",
                  "missing the parameter file FILE.cdi");
    line.Flag("--strict", options.strict, "warnings fail the check too");
    line.Flag("--noise-maps", options.noiseMaps,
              "check a run with --noise-maps: its memory and files");
    line.Flag("-q,--quiet", options.quiet,
              "print only the problem and warning lines: nothing\n"
              "when all is well");
    return line.Parse(argc, argv);
}

int cdiCheckCommand(int argc, char** argv)
{
    cdiCheckOptions options;
    const cdiParseResult parsed = cdiParseCheckArguments(argc, argv, options);
    if (!parsed.Run())
        return parsed.Report();
    const std::string& parameterFile = options.parameterFile;
    const bool strict = options.strict;

    // The run looks up its files in the parameter file's folder.
    Report report;
    report.quiet = options.quiet;
    const cdiParameterArgument argument = cdiLocateParameterFile(parameterFile);
    std::string error;
    cdiVariables vars;
    // The folder is entered before the file is read, so relative names in it resolve as they would
    // in a run. A failure gives one problem and status 1, without the summary line.
    if (!cdiEnterParameterFolder(argument, error) ||
        !cdiReadParameterArgument(argument, vars, error)) {
        report.Problem(error);
        return cdiExit::Failure;
    }

    // Unknown keys, repeated keys and values on later lines are warnings, not problems, so on
    // their own they fail only a --strict check.
    for (const cdiVariables::UnknownKey& key : vars.unknownKeys)
        report.Warning("line " + std::to_string(key.line) + ": unknown key '" + key.word + "'" +
                       (key.nearest.empty() ? "" : " (did you mean '" + key.nearest + "'?)"));
    for (const cdiVariables::RepeatedKey& key : vars.repeatedKeys)
        report.Warning("line " + std::to_string(key.line) + ": key '" + key.key +
                       "' given again (before on line " + std::to_string(key.earlierLine) +
                       "); this later value is used");
    for (const cdiVariables::LaterLineValue& value : vars.laterLineValues)
        report.Warning(cdiVariables::Describe(value));

    // run.json holds UTF-8: a text value that is none is recorded read as Latin-1.
    for (const cdiVariables::KeyRead& key : vars.keysRead)
        if (!cdiUtf8::IsValid(key.value))
            report.Note("line " + std::to_string(key.line) + ": the value of " + key.key +
                        " is not UTF-8; run.json records it read as Latin-1: '" +
                        cdiUtf8::FromLatin1WhereInvalid(key.value) + "'");

    // With noiseMaps, the plan counts the memory and the output files of a run with --noise-maps.
    const cdiRunPlan plan = cdiRunPlan::Make(vars, options.noiseMaps);
    ReportPlan(plan, report);

    // Outputs whose names a named pipe or a device holds stop a run before it starts;
    // those of the NIfTI copies only a run with --nifti.
    std::vector<std::string> outputNames = cdiRunPlan::OutputNames(vars, options.noiseMaps, false);
    outputNames.push_back(cdiRunRecords::FileName);
    for (const std::string& problem : plan.OutputProblems(outputNames))
        report.Problem(problem);
    // These are the names only a --nifti run writes: those in the full list that are missing from
    // the plain list. Their trouble is only a warning, since a plain run never meets it.
    std::vector<std::string> niftiNames;
    for (const std::string& name : cdiRunPlan::OutputNames(vars, options.noiseMaps, true))
        if (std::find(outputNames.begin(), outputNames.end(), name) == outputNames.end())
            niftiNames.push_back(name);
    for (const std::string& problem : plan.OutputProblems(niftiNames))
        report.Warning("a run with --nifti would stop: " + problem);

    // Whatever else stops it, as a run checks it, once the sizes are usable.
    if (plan.sizesUsable) {
        const std::uint64_t needed = plan.peakBytes;
        std::string why;
        // Fits fills why when the need is more than the memory allowed or available.
        if (cdiMemory::Fits(needed, why))
            report.Note("memory: about " + cdiMemory::Describe(needed) + " needed, " +
                        cdiMemory::Describe(cdiMemory::AvailableBytes()) + " available");
        else
            report.Problem("not enough memory: " + why);
    }

    // The standard deviation of combined echoes only for a dataset of many.
    const auto writes = [&plan](const std::string& name) {
        for (const cdiDataset& dataset : plan.datasets)
            if (name == dataset.EchoFieldSigmaFile())
                return dataset.source && dataset.source->Echoes() > 1;
        return true;
    };
    // Each name is added as ' NAME', so the note reads 'a run writes A B ... and run.json'.
    std::string outputs;
    for (const cdiOutputFile& output :
         cdiRunFiles::Outputs(vars, cdiLengthUnit::Metre, options.noiseMaps))
        if (writes(output.name))
            outputs += " " + output.name;
    report.Note("a run writes" + outputs +
                " and run.json (with --nifti also NAME.nii.gz and "
                "NAME.json beside each .dat file)");
    // The noise an earlier run in this folder measured, from its record.
    if (std::filesystem::exists(cdiRunRecords::FileName))
        for (const std::string& line : cdiRunRecords::NoiseSummaryLines("."))
            report.Note("noise: " + line);

    // --strict turns warnings into a failure. The summary still says the run would go through when
    // there are no problems.
    const bool fails = report.problems > 0 || (strict && report.warnings > 0);
    // Example: one warning and no problems prints 'A run would go through: 0 problems, 1 warning.'
    // With --strict, the status is still 1.
    if (!report.quiet)
        std::cout << (report.problems > 0 ? "A run would stop: " : "A run would go through: ")
                  << report.problems << (report.problems == 1 ? " problem, " : " problems, ")
                  << report.warnings << (report.warnings == 1 ? " warning." : " warnings.")
                  << std::endl;
    // Flushed so that the report is complete on standard output before the process exits with its
    // status.
    std::cout.flush();
    return fails ? cdiExit::Failure : cdiExit::Success;
}

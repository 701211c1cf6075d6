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
#include "cdiPFileLayout.h"
#include "cdiParameterArgument.h"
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
    "lines, phase cycles, missing lines; from their header and the heads of their\n"
    "lines, not their samples),\n"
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

// Bytes a raw file must hold for the sizes and header size of vars.
long long RawBytesNeeded(const cdiVariables& vars, int headerSize)
{
    const cdiPFileLayout layout(vars.B_Nx, vars.B_Ny, headerSize);
    return layout.FileBytes(static_cast<long long>(cdiPFileLayout::PhaseCycles) * vars.B_Nz);
}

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

// The size of a regular file, -1 when there is none by that name, -2 for
// something that is no regular file.
long long FileBytes(const std::string& name)
{
    std::error_code error;
    const auto status = std::filesystem::status(name, error);
    if (error || !std::filesystem::exists(status))
        return -1;
    if (!std::filesystem::is_regular_file(status))
        return -2;
    const auto size = std::filesystem::file_size(name, error);
    return error ? -1 : static_cast<long long>(size);
}

// What a run would take from an ISMRMRD raw file, read from its header and the heads
// of its lines (the problems are the plan's).
std::string IsmrmrdNote(const cdiDataset& dataset, cdiCycleIndex cycles)
{
    const cdiIsmrmrdSurvey& s = dataset.survey;
    std::ostringstream text;
    text << "raw file '" << dataset.rawFile << "' of the " << dataset.name
         << " dataset: ISMRMRD, group '" << dataset.ismrmrdGroup << "': " << s.nx << " x " << s.ny
         << " x " << s.nz;
    if (s.header.encodedNx != s.nx)
        text << " (lines of " << s.header.encodedNx << " samples, readout oversampling removed)";
    text << ", field of view " << s.header.reconFovMm[0] << " x " << s.header.reconFovMm[1]
         << " mm, slice " << s.header.reconFovMm[2] << " mm, " << s.coils
         << (s.coils == 1 ? " coil" : " coils");
    if (s.coils > 1)
        text << " combined"
             << (s.noiseLines > 0
                     ? " with noise prewhitening from " + std::to_string(s.noiseLines) +
                           (s.noiseLines == 1 ? " noise line" : " noise lines")
                     : std::string(" without noise lines (no prewhitening)"));
    text << ", 2 phase cycles in '" << cdiCycleIndexName(cycles) << "', " << s.lines << " lines";
    if (s.otherLines > 0)
        text << " (" << s.otherLines << " other lines left out)";
    return text.str();
}

void CheckInputs(const cdiVariables& vars, const cdiRunPlan& plan, Report& report)
{
    const bool sizesValid = cdiScalarDataset::ValidSize(vars.B_Nx, vars.B_Ny, vars.B_Nz);
    if (plan.acquires) {
        const bool rawFiles = std::any_of(plan.datasets.begin(), plan.datasets.end(),
                                          [](const cdiDataset& d) { return !d.ismrmrd; });
        int headerSize = plan.headerSize;
        if (rawFiles && (plan.headerSizeUnknown || headerSize < 0)) {
            report.Warning("the header size is unknown (raw_header_size is negative and "
                           "mri_platform_version '" +
                           std::string(vars.mri_platform_version) +
                           "' is none of 5.x, 8.x, 11.x, 12.x); the default of " +
                           std::to_string(cdiPFileLayout::DefaultHeaderSize) + " bytes is used");
            headerSize = cdiPFileLayout::DefaultHeaderSize;
        }
        if (headerSize < 0)
            headerSize = cdiPFileLayout::DefaultHeaderSize;
        for (const cdiDataset& dataset : plan.datasets) {
            if (dataset.ismrmrd) {
                if (dataset.survey.coils > 0)
                    report.Note(IsmrmrdNote(dataset, plan.ismrmrdCycles));
                continue;
            }
            const std::string& input = dataset.rawFile;
            const std::string what = "raw file '" + input + "' of the " + dataset.name + " dataset";
            const long long bytes = input.empty() ? -1 : FileBytes(input);
            const long long needed = sizesValid ? RawBytesNeeded(vars, headerSize) : -1;
            if (bytes == -1)
                report.Problem(what + " is missing");
            else if (bytes == -2)
                report.Problem(what + " is no regular file");
            else if (needed > 0 && bytes < needed)
                report.Problem(what + " is too short: " + std::to_string(bytes) + " bytes, " +
                               std::to_string(needed) + " needed for the sizes");
            else
                report.Note(what + ": " + std::to_string(bytes) + " bytes");
        }
        return;
    }
    report.Note("process01 is not 1: the k-space files of an earlier run are read");
    const long long needed = sizesValid ? 8LL * vars.B_Nx * vars.B_Ny * vars.B_Nz : -1;
    for (const std::string& name : cdiRunFiles::Inputs(vars)) {
        const long long bytes = FileBytes(name);
        if (bytes < 0)
            report.Problem("k-space file '" + name + "' is missing");
        else if (needed > 0 && bytes < needed)
            report.Problem("k-space file '" + name + "' is too short: " + std::to_string(bytes) +
                           " bytes, " + std::to_string(needed) + " needed for the sizes");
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
    if (!cdiEnterParameterFolder(argument, error) ||
        !cdiReadParameterArgument(argument, vars, error)) {
        report.Problem(error);
        return cdiExit::Failure;
    }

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

    const cdiRunPlan plan = cdiRunPlan::Make(vars, options.noiseMaps);
    for (const std::string& problem : plan.problems)
        report.Problem(problem);
    if (vars.unwrap_dimension != 1 && vars.unwrap_dimension != 2)
        report.Warning("unwrap_dimension is " + std::to_string(vars.unwrap_dimension) +
                       ": the phases will not be unwrapped");

    CheckInputs(vars, plan, report);

    // Outputs whose names a named pipe or a device holds stop a run before it starts;
    // those of the NIfTI copies only a run with --nifti.
    std::vector<std::string> outputNames = cdiRunPlan::OutputNames(vars, options.noiseMaps, false);
    outputNames.push_back(cdiRunRecords::FileName);
    for (const std::string& problem : plan.OutputProblems(outputNames))
        report.Problem(problem);
    std::vector<std::string> niftiNames;
    for (const std::string& name : cdiRunPlan::OutputNames(vars, options.noiseMaps, true))
        if (std::find(outputNames.begin(), outputNames.end(), name) == outputNames.end())
            niftiNames.push_back(name);
    for (const std::string& problem : plan.OutputProblems(niftiNames))
        report.Warning("a run with --nifti would stop: " + problem);

    if (plan.problems.empty()) {
        const std::uint64_t needed = plan.peakBytes;
        std::string why;
        if (cdiMemory::Fits(needed, why))
            report.Note("memory: about " + cdiMemory::Describe(needed) + " needed, " +
                        cdiMemory::Describe(cdiMemory::AvailableBytes()) + " available");
        else
            report.Problem("not enough memory: " + why);
    }

    std::string outputs;
    for (const cdiOutputFile& output :
         cdiRunFiles::Outputs(vars, cdiLengthUnit::Metre, options.noiseMaps))
        outputs += " " + output.name;
    report.Note("a run writes" + outputs +
                " and run.json (with --nifti also NAME.nii.gz and "
                "NAME.json beside each .dat file)");
    // The noise an earlier run in this folder measured, from its record.
    if (std::filesystem::exists(cdiRunRecords::FileName))
        for (const std::string& line : cdiRunRecords::NoiseSummaryLines("."))
            report.Note("noise: " + line);

    const bool fails = report.problems > 0 || (strict && report.warnings > 0);
    if (!report.quiet)
        std::cout << (report.problems > 0 ? "A run would stop: " : "A run would go through: ")
                  << report.problems << (report.problems == 1 ? " problem, " : " problems, ")
                  << report.warnings << (report.warnings == 1 ? " warning." : " warnings.")
                  << std::endl;
    std::cout.flush();
    return fails ? cdiExit::Failure : cdiExit::Success;
}

// The 'export' subcommand: NIfTI copies with sidecars of an earlier run's .dat outputs.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "cdiCommandFolder.h"
#include "cdiCommands.h"
#include "cdiDataset.h"
#include "cdiFolderLock.h"
#include "cdiParameterArgument.h"
#include "cdiRunControl.h"
#include "cdiRunOutputs.h"
#include "cdiStopOnSignals.h"

namespace {

// Whether an earlier run here wrote noise maps, whose NIfTI copies are then written too.
bool NoiseMapsThere(const cdiVariables& vars)
{
    // sigmaJz.dat is always looked for, plus the field noise file of each dataset that keeps
    // results; one file present is enough. The names are relative, so the run's folder must be the
    // current one when this is called.
    std::vector<std::string> names = {"sigmaJz.dat"};
    for (const cdiDataset& dataset : cdiDatasetsOf(vars))
        if (dataset.keepsResults)
            names.push_back(dataset.FieldNoiseFile());
    for (const std::string& name : names)
        if (std::filesystem::exists(name))
            return true;
    return false;
}

// The help text under the usage lines; the footer adds how a stop behaves and the exit statuses.
const char* const ExportDescription =
    "Writes NAME.nii.gz and its sidecar NAME.json beside every .dat output that a\n"
    "run of the parameter file has left in its folder, as 'cdi process --nifti'\n"
    "does, without running it again, and names each file written on standard\n"
    "output. Outputs that are not there, or do not hold the values the sizes need,\n"
    "are named on standard error and skipped; the others are exported.\n"
    "While a run works in the folder, the export waits for it to finish (with\n"
    "--no-wait it stops at once), so that a copy always matches its .dat file.";

const char* const ExportFooter =
    "Ctrl-C (SIGINT) or SIGTERM stops it after the file it is writing; files not\n"
    "yet in place keep their earlier contents.\n"
    "\n"
    "Exit status: 0 every output exported, 1 one missing or of the wrong length, a\n"
    "file could not be read or written, another run holds the folder (--no-wait) or\n"
    "it was stopped, 2 usage error.";

} // namespace

// --length-unit is checked only after a parse that returned Run; without it, options.unit keeps
// metres.
cdiParseResult cdiParseExportArguments(int argc, const char* const* argv, cdiExportOptions& options)
{
    cdiCommandLine line("cdi export",
                        "cdi export FILE.cdi [--length-unit m|cm|mm] [--no-wait] [--quiet]",
                        ExportDescription);
    line.Footer(ExportFooter);
    line.Argument("FILE.cdi", options.parameterFile, "the parameter file of the run",
                  "missing the parameter file FILE.cdi");
    std::string unit;
    line.Option("--length-unit", unit, "m|cm|mm", "m, cm or mm",
                "unit of B_FOV and B_slice_thickness for the NIfTI\n"
                "voxel sizes: m (default), cm or mm");
    line.Flag("--no-wait", options.noWait,
              "when a run is working in the folder, stop at once\n"
              "instead of waiting for it to finish");
    line.Flag("-q,--quiet", options.quiet,
              "do not name the files written (missing outputs and\n"
              "errors are still reported on standard error)");
    const cdiParseResult parsed = line.Parse(argc, argv);
    if (parsed.Run() && line.Given("--length-unit") && !cdiParseLengthUnit(unit, options.unit))
        return line.BadValue("--length-unit", unit);
    return parsed;
}

int cdiExportCommand(int argc, char** argv)
{
    cdiExportOptions options;
    const cdiParseResult parsed = cdiParseExportArguments(argc, argv, options);
    if (!parsed.Run())
        return parsed.Report();
    const std::string& parameterFile = options.parameterFile;

    // Locating looks only at the path. The folder is entered before reading, so that a regular
    // file is opened there by its bare name, and the || stops at the first step that fails, with
    // its one-line reason.
    const cdiParameterArgument argument = cdiLocateParameterFile(parameterFile);
    std::string readError;
    cdiVariables vars;
    if (!cdiEnterParameterFolder(argument, readError) ||
        !cdiReadParameterArgument(argument, vars, readError)) {
        std::cerr << "cdi export: " << readError << std::endl;
        return cdiExit::Failure;
    }
    // The run's folder is the current one now; a run there writes the .dat files
    // that are copied, so the copies are made while no run works in it.
    cdiRunControl control;
    const cdiStopOnSignals stopOnSignals(control);
    cdiFolderLock lock;
    // "." is the run's folder, entered above. The lock is held until the command returns, so no
    // run rewrites a .dat file while its copy is made.
    if (!cdiLockCommandFolder(lock, "cdi export", ".", options.noWait, control))
        return cdiExit::Failure;
    std::vector<std::string> written, missing;
    std::string error;
    // NoiseMapsThere is evaluated after the lock is taken, so it looks at files no run is writing;
    // the lambda hands the stop request to the writer.
    const bool exported = cdiRunFiles::WriteNifti(vars, options.unit, true, written, missing, error,
                                                  NoiseMapsThere(vars), std::string(),
                                                  [&] { return control.StopRequested(); });
    // The written list goes to standard output and is flushed before the missing outputs go to
    // standard error, so the two keep their order on a shared terminal.
    if (!options.quiet)
        for (const std::string& output : written)
            std::cout << output << '\n';
    std::cout.flush();
    // Missing outputs are named even with --quiet.
    for (const std::string& output : missing)
        std::cerr << "cdi export: " << output << " (skipped)" << std::endl;
    if (!exported) {
        std::cerr << (control.StopRequested() ? cdiStoppedBySignal("cdi export")
                                              : "cdi export: " + error)
                  << std::endl;
        return cdiExit::Failure;
    }
    // Success needs no missing output and at least one written: a folder with no outputs at all
    // writes nothing and exits with Failure.
    return missing.empty() && !written.empty() ? cdiExit::Success : cdiExit::Failure;
}

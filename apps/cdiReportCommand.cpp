// The 'report' subcommand: writes report.html, the page of a run, in the run's folder.
#include <filesystem>
#include <iostream>
#include <string>

#include "cdiCommandFolder.h"
#include "cdiCommands.h"
#include "cdiFolderLock.h"
#include "cdiRunControl.h"
#include "cdiRunReport.h"
#include "cdiStopOnSignals.h"

namespace {

// The help text given to cdiCommandLine; its promise that the page never mixes two runs is kept by
// cdiReportCommand, which locks the folder before writing.
const char* const Description =
    "Writes report.html in the folder of FILE.cdi: the page of the run that\n"
    "'cdi process FILE.cdi' recorded there (run.json). One self-contained file,\n"
    "readable offline in any browser: how the run ended (with its ERROR: lines\n"
    "when it stopped), its sizes, times and inputs with their SHA-256, montages\n"
    "of the magnitudes with their masks, the field maps, Jz and the noise maps\n"
    "with colour bars, the noise table, Jz inside the masks per slice, and for a\n"
    "phantom the error against Jz_true.dat.\n"
    "While a run works in the folder, the report waits for it to finish (with\n"
    "--no-wait it stops at once), so that the page never mixes two runs.";

// Set as the usage text's footer; exit status 1 in it is the cdiExit::Failure that
// cdiReportCommand returns when the lock or the write fails, or after a stop.
const char* const Footer =
    "Environment: CDI_MEMORY_LIMIT_MB caps the memory a job may take (whole MiB);\n"
    "CDI_FONT names a TrueType font for the figures' text (default: DejaVu Sans,\n"
    "from Debian's fonts-dejavu-core).\n"
    "\n"
    "Ctrl-C (SIGINT) or SIGTERM stops it, leaving the earlier report as it was.\n"
    "\n"
    "Exit status: 0 the report is written (for a run that stopped too), 1 there is\n"
    "no usable run record, the report cannot be written, another run holds the\n"
    "folder (--no-wait) or it was stopped, 2 usage error.";

} // namespace

// Fills options from argv; the caller goes on only when the result's Run() is true, and otherwise
// returns its Report() as the exit status.
cdiParseResult cdiParseReportArguments(int argc, const char* const* argv, cdiReportOptions& options)
{
    cdiCommandLine line("cdi report", "cdi report FILE.cdi [--no-wait] [--quiet]", Description);
    line.Footer(Footer);
    line.Argument("FILE.cdi", options.parameterFile,
                  "the parameter file of the run; its folder holds\n"
                  "run.json and receives report.html",
                  "missing the parameter file FILE.cdi");
    line.Flag("--no-wait", options.noWait,
              "when a run is working in the folder, stop at once\n"
              "instead of waiting for it to finish");
    line.Flag("-q,--quiet", options.quiet, "do not print the line about the report written");
    return line.Parse(argc, argv);
}

int cdiReportCommand(int argc, char** argv)
{
    cdiReportOptions options;
    const cdiParseResult parsed = cdiParseReportArguments(argc, argv, options);
    if (!parsed.Run())
        return parsed.Report();
    cdiRunControl control;
    // Lives until the function returns, so a SIGINT or SIGTERM while waiting for the folder or
    // writing sets control's stop request instead of ending the program.
    const cdiStopOnSignals stopOnSignals(control);
    cdiFolderLock lock;
    // The folder is the parameter file's parent, e.g. "runs/a.cdi" gives "runs", while a bare
    // "a.cdi" gives an empty string.
    const std::string folder = std::filesystem::path(options.parameterFile).parent_path().string();
    // With --no-wait this fails at once when another run holds the folder; control is passed too,
    // as it is to Write below.
    if (!cdiLockCommandFolder(lock, "cdi report", folder, options.noWait, control))
        return cdiExit::Failure;
    std::string path, error;
    // The lambda lets Write check for a stop request; on success path holds the report's path, on
    // failure error holds the reason.
    if (!cdiRunReport::Write(options.parameterFile, path, error,
                             [&] { return control.StopRequested(); })) {
        // A failure that follows a stop request is reported as a stop, not with Write's error
        // text.
        std::cerr << (control.StopRequested() ? cdiStoppedBySignal("cdi report")
                                              : "cdi report: " + error)
                  << std::endl;
        return cdiExit::Failure;
    }
    if (!options.quiet)
        std::cout << "Wrote " << path << "." << std::endl;
    return cdiExit::Success;
}

// The 'report' subcommand: writes report.html, the page of a run, in the run's folder.
#include <iostream>
#include <string>

#include "cdiCommands.h"
#include "cdiRunReport.h"

namespace {

const char* const Description =
    "Writes report.html in the folder of FILE.cdi: the page of the run that\n"
    "'cdi process FILE.cdi' recorded there (run.json). One self-contained file,\n"
    "readable offline in any browser: how the run ended (with its ERROR: lines\n"
    "when it stopped), its sizes, times and inputs with their SHA-256, montages\n"
    "of the magnitudes with their masks, the field maps, Jz and the noise maps\n"
    "with colour bars, the noise table, Jz inside the masks per slice, and for a\n"
    "phantom the error against Jz_true.dat.";

const char* const Footer =
    "Environment: CDI_MEMORY_LIMIT_MB caps the memory a job may take (whole MiB);\n"
    "CDI_FONT names a TrueType font for the figures' text (default: DejaVu Sans,\n"
    "from Debian's fonts-dejavu-core).\n"
    "\n"
    "Exit status: 0 the report is written (for a run that stopped too), 1 there is\n"
    "no usable run record or the report cannot be written, 2 usage error.";

} // namespace

cdiParseResult cdiParseReportArguments(int argc, const char* const* argv, cdiReportOptions& options)
{
    cdiCommandLine line("cdi report", "cdi report FILE.cdi [--quiet]", Description);
    line.Footer(Footer);
    line.Argument("FILE.cdi", options.parameterFile,
                  "the parameter file of the run; its folder holds\n"
                  "run.json and receives report.html",
                  "missing the parameter file FILE.cdi");
    line.Flag("-q,--quiet", options.quiet, "do not print the line about the report written");
    return line.Parse(argc, argv);
}

int cdiReportCommand(int argc, char** argv)
{
    cdiReportOptions options;
    const cdiParseResult parsed = cdiParseReportArguments(argc, argv, options);
    if (!parsed.Run())
        return parsed.Report();
    std::string path, error;
    if (!cdiRunReport::Write(options.parameterFile, path, error)) {
        std::cerr << "cdi report: " << error << std::endl;
        return cdiExit::Failure;
    }
    if (!options.quiet)
        std::cout << "Wrote " << path << "." << std::endl;
    return cdiExit::Success;
}

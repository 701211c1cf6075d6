// The 'process' subcommand: runs the pipeline on a parameter file in that file's folder.
#include <cstdlib>
#include <iostream>
#include <string>

#include "cdiCommands.h"
#include "cdiParameterArgument.h"
#include "cdiRunControl.h"
#include "cdiRunOutputs.h"
#include "cdiStopOnSignals.h"
#include "cdiThreads.h"

namespace {

// The on/off options of a run: a new one is a field of cdiRunOptions and a line here.
const struct {
    // Holds one spelling, or a short and a long spelling joined by a comma as in "-q,--quiet"; the
    // whole string goes to cdiCommandLine::Flag unchanged.
    const char* names;
    // A pointer to a bool member of cdiRunOptions, so the loop in cdiParseProcessArguments binds
    // each flag to options.run.*field and a new flag needs no other code.
    bool cdiRunOptions::*field;
    const char* help;
} RunFlags[] = {
    {"--no-wait", &cdiRunOptions::noWait,
     "when another run is working in the folder, stop at\n"
     "once instead of waiting for it to finish"},
    {"--noise-maps", &cdiRunOptions::noiseMaps,
     "also write sigmaBx.dat and sigmaBy.dat (T), sigmaJz.dat\n"
     "(Jz's unit): each voxel's standard deviation from the\n"
     "measured noise; run.json then holds their medians"},
    {"--report", &cdiRunOptions::report,
     "then write report.html, the page of the run (as 'cdi\n"
     "report' does), also when the run stops"},
    {"-q,--quiet", &cdiRunOptions::quiet,
     "do not print the run's log; its ERROR: lines go to\n"
     "standard error when the run has ended (the run, its\n"
     "files and run.json are the same)"},
};

const char* const Description =
    "Runs the CDI pipeline on the parameter file. The file's folder becomes the\n"
    "working directory: the raw files are looked up there and every output\n"
    "(k-space, magnitude, phase, mask files and Jz.dat) is written there. A pipe\n"
    "(<(cat run.cdi)) or a path under /dev/ is read as it is and the run works in\n"
    "the current folder.\n"
    "The run's log goes to standard output unchanged; unknown and repeated keys\n"
    "of the parameter file are reported on standard error before it starts.\n"
    "The run's record (program, times, parameters, inputs with SHA-256, outputs,\n"
    "how it ended) is written as run.json in that folder, before the run says\n"
    "it completed; a run that cannot write it stops.\n"
    "A run in a folder where another run is working waits for it to finish;\n"
    "with --no-wait it stops at once instead.";

const char* const Footer =
    "Ctrl-C (SIGINT) or SIGTERM stops the run within a second (writing, NIfTI\n"
    "copies and hashing included), leaving every file it has not finished as it\n"
    "was; a second one ends the program at once.\n"
    "\n"
    "Environment: CDI_THREADS sets the thread count when --threads is not given;\n"
    "CDI_MEMORY_LIMIT_MB caps the memory a run may take (whole MiB).\n"
    "\n"
    "Exit status: 0 \"Process completed.\", 1 \"Process stopped.\", 2 usage error.";

} // namespace

// Fills options from argv and returns the parser's result, unless a value read as text fails its
// own check afterwards; then the result of BadValue is returned instead. Options not given keep
// the defaults of cdiProcessOptions.
cdiParseResult cdiParseProcessArguments(int argc, const char* const* argv,
                                        cdiProcessOptions& options)
{
    cdiCommandLine line("cdi process",
                        "cdi process FILE.cdi [--no-wait] [--threads N] [--nifti[=gz|nii]]\n"
                        "                   [--length-unit m|cm|mm] [--noise-maps] [--report]\n"
                        "                   [--quiet]",
                        Description);
    line.Footer(Footer);
    line.Argument("FILE.cdi", options.parameterFile, "the parameter file",
                  "missing the parameter file FILE.cdi");
    // These values are kept as text and checked only after Parse, and only when Given says the
    // option was on the command line.
    std::string threads, unit, nifti;
    line.Option("--threads", threads, "N",
                "a whole number from 1 to " + std::to_string(cdiThreads::MaxCount),
                "run the slice-wise steps on N threads (default: the\n"
                "environment variable CDI_THREADS, else every core the\n"
                "process may use); 1 runs on one thread alone. The\n"
                "results are the same, byte for byte, for any N.");
    for (const auto& flag : RunFlags)
        line.Flag(flag.names, options.run.*flag.field, flag.help);
    // The value "gz" is the one a bare --nifti takes, so --nifti writes NAME.nii.gz and
    // --nifti=nii writes NAME.nii.
    line.FlagWithValue("--nifti", nifti, "gz", "[=gz|nii]", "gz or nii",
                       "also write NAME.nii.gz (or with =nii NAME.nii,\n"
                       "uncompressed) and its sidecar NAME.json beside every\n"
                       ".dat output, made as each is written");
    line.Option("--length-unit", unit, "m|cm|mm", "m, cm or mm",
                "unit of B_FOV and B_slice_thickness for the NIfTI\n"
                "voxel sizes: m (default), cm or mm");
    const cdiParseResult parsed = line.Parse(argc, argv);
    // Help, a parse error or any other result that is not a run goes back as it is, with options
    // possibly only partly filled.
    if (!parsed.Run())
        return parsed;
    // ParseCount keeps the range 1 ... MaxCount; when --threads is absent, options.threads keeps
    // its default and cdiProcessCommand applies no count.
    if (line.Given("--threads") && !cdiThreads::ParseCount(threads, options.threads))
        return line.BadValue("--threads", threads);
    if (line.Given("--length-unit") && !cdiParseLengthUnit(unit, options.run.unit))
        return line.BadValue("--length-unit", unit);
    // For example --nifti=nii leaves nifti true and niftiCompressed false; anything other than gz
    // or nii is a usage error.
    if (line.Given("--nifti")) {
        if (nifti != "gz" && nifti != "nii")
            return line.BadValue("--nifti", nifti);
        options.run.nifti = true;
        options.run.niftiCompressed = nifti == "gz";
    }
    return parsed;
}

// Returns the exit status: the parse result's own status, Usage for a bad CDI_THREADS, Failure
// when the parameter file cannot be located or its folder entered, else Success or Failure from
// the run.
int cdiProcessCommand(int argc, char** argv)
{
    cdiProcessOptions options;
    const cdiParseResult parsed = cdiParseProcessArguments(argc, argv, options);
    if (!parsed.Run())
        return parsed.Report();
    // CDI_THREADS is checked even when --threads is given, so a malformed value is a usage error
    // either way; an unset or empty variable passes. The parsed count goes to a throwaway
    // variable, since only its validity matters here.
    const char* threadSetting = std::getenv(cdiThreads::CountVariable);
    int ignored = 0;
    if (threadSetting && *threadSetting && !cdiThreads::ParseCount(threadSetting, ignored)) {
        std::cerr << "cdi process: " << cdiThreads::CountVariable << " is '" << threadSetting
                  << "'; it must be a whole number from 1 to " << cdiThreads::MaxCount << "."
                  << std::endl;
        return cdiExit::Usage;
    }
    // A count of 0 means --threads was not given, and the count is then left to cdiThreads.
    if (options.threads > 0)
        cdiThreads::Set(options.threads);
    // As the main window's File, Open does: the folder becomes the working
    // directory and the pipeline gets the bare file name. A pipe is read where it
    // is, and the run works in the current folder.
    const cdiParameterArgument argument = cdiLocateParameterFile(options.parameterFile);
    std::string error;
    // The folder is entered only when locating found no problem; the message is the locating
    // problem if there is one, else the error from entering the folder.
    if (!argument.problem.empty() || !cdiEnterParameterFolder(argument, error)) {
        std::cerr << "cdi process: " << (argument.problem.empty() ? error : argument.problem) << "."
                  << std::endl;
        return cdiExit::Failure;
    }
    const std::string& name = argument.name;
    // A stream is left to the run, which reads it once.
    cdiVariables vars;
    // Warnings come only from a regular file that reads without failing; a file that cannot be
    // read this way gives no warning here and is left to the run.
    if (!argument.stream && cdiReadParametersQuietly(name, vars))
        cdiWriteKeyWarnings(vars, std::cerr, "cdi process: warning: ");
    cdiRunControl control;
    // Kept in scope until the run returns, so a signal during the run reaches control.
    const cdiStopOnSignals stopOnSignals(control);
    // True from cdiRunAndRecord gives status 0 ("Process completed."), false gives 1.
    return cdiRunAndRecord(name, options.run, control) ? cdiExit::Success : cdiExit::Failure;
}

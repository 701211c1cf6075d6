// Command-line front end: dispatches to the process, check, export, convert, phantom,
// render and report subcommands.
#include <csignal>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cdiCommands.h"
#include "cdiMemory.h"
#include "cdiVersion.h"

namespace {

const char* const Description =
    "MR Current Density Imaging: processes CDI raw data into Jz and renders volumes.\n"
    "\n"
    "Commands:\n"
    "  process FILE.cdi        run the pipeline on a parameter file; the file's folder\n"
    "                          becomes the working directory and receives the outputs\n"
    "  check FILE.cdi          report what a run of the parameter file would meet\n"
    "                          (unknown keys, bad values, raw files, memory, outputs)\n"
    "                          without writing anything\n"
    "  export FILE.cdi         write NIfTI files (.nii.gz) and JSON sidecars of the\n"
    "                          .dat outputs of an earlier run\n"
    "  convert FILE.cdi -o OUT.h5\n"
    "                          write the run's raw files as ISMRMRD, with a parameter\n"
    "                          file OUT.cdi that names them\n"
    "  align FILE.cdi          find the translate keys that align By (and Bz) with\n"
    "                          Bx from the magnitudes; -o writes them into a copy\n"
    "  phantom DIR [OPTIONS]   write a synthetic dataset with a known Jz into DIR\n"
    "  render VOLUME [OPTIONS] -o OUT.png\n"
    "                          draw a slice (or all slices) of a volume as a PNG\n"
    "  report FILE.cdi         write report.html, the page of the run recorded in\n"
    "                          the file's folder\n"
    "\n"
    "'cdi COMMAND --help' lists the options of a command. Every command takes\n"
    "--quiet (-q): it then prints only errors (and the results asked for).";

const char* const Footer =
    "Environment: CDI_MEMORY_LIMIT_MB caps the memory a job may take (whole MiB);\n"
    "CDI_THREADS sets the thread count of 'cdi process'.\n"
    "\n"
    "Exit status: 0 success, 1 the run or command failed, 2 usage error.";

} // namespace

int main(int argc, char** argv)
{
    // A file size limit (ulimit -f) then fails the write with EFBIG, which every
    // command reports and cleans up after like a full disk, instead of killing the
    // program half-way.
    std::signal(SIGXFSZ, SIG_IGN);

    // Rest makes the parser stop at the first argument that is not one of its own options, so the
    // command name and everything after it land in rest unparsed.
    cdiCommandLine line("cdi", "cdi COMMAND [ARGS]", Description);
    line.Footer(Footer);
    bool version = false;
    line.Flag("--version", version, "show the version");
    std::vector<std::string> rest;
    line.Rest(rest);
    // Help or a usage error ends here: Report prints it and returns 0 for help or 2 for the error.
    const cdiParseResult parsed = line.Parse(argc, argv);
    if (!parsed.Run())
        return parsed.Report();
    // --version must stand alone, so 'cdi --version process' is a usage error and process does not
    // run.
    if (version) {
        if (!rest.empty())
            return line.Error("--version takes no command or argument, not '" + rest.front() + "'")
                .Report();
        std::cout << "cdi " << cdiVersion::Full << std::endl;
        return cdiExit::Success;
    }
    if (rest.empty())
        return line.Error("missing command").Report();

    // The memory cap from the environment is checked before any command runs, and a problem with
    // it counts as a usage error, so the exit status is 2 rather than 1.
    const std::string memoryProblem = cdiMemory::LimitProblem();
    if (!memoryProblem.empty()) {
        std::cerr << "cdi: " << memoryProblem << std::endl;
        return cdiExit::Usage;
    }
    // The command and its arguments are the last ones of argv.
    const int first = argc - static_cast<int>(rest.size());
    const std::string& command = rest.front();
    // Maps each subcommand name to its entry point. Each entry point parses its own slice of argv,
    // with element 0 holding the command name.
    const struct {
        const char* name;
        int (*run)(int argc, char** argv);
    } commands[] = {{"process", cdiProcessCommand}, {"check", cdiCheckCommand},
                    {"export", cdiExportCommand},   {"convert", cdiConvertCommand},
                    {"phantom", cdiPhantomCommand}, {"render", cdiRenderCommand},
                    {"report", cdiReportCommand},   {"align", cdiAlignCommand}};
    for (const auto& known : commands)
        if (command == known.name) {
            // What a command did not foresee (memory running out for a file's
            // declared sizes, say) still ends it with one line, not an abort.
            try {
                // A command's own status passes through unchanged; only an escaping exception is
                // turned into one line and status 1 below.
                return known.run(argc - first, argv + first);
            } catch (const std::bad_alloc&) {
                std::cerr << "cdi " << command << ": not enough memory." << std::endl;
            } catch (const std::exception& failure) {
                std::cerr << "cdi " << command << ": " << failure.what() << std::endl;
            }
            // Reached only after a caught exception, whose message has already been printed.
            return cdiExit::Failure;
        }
    // A leftover word that starts with '-' and is longer than '-' alone is named as an option
    // rather than as a command.
    if (command.size() > 1 && command[0] == '-')
        return line.Error("unknown option '" + command + "'").Report();
    return line.Error("unknown command '" + command + "'").Report();
}

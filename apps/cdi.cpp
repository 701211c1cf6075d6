// Command-line front end: dispatches to the process, phantom and render subcommands.
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

#include "cdiCommands.h"
#include "cdiMemory.h"
#include "cdiVersion.h"

namespace {

void PrintUsage(std::ostream& out)
{
    out << "Usage: cdi COMMAND [ARGS]\n"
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
           "  phantom DIR [OPTIONS]   write a synthetic dataset with a known Jz into DIR\n"
           "                          (cdi phantom --help lists the options)\n"
           "  render VOLUME [OPTIONS] -o OUT.png\n"
           "                          draw a slice (or all slices) of a volume as a PNG\n"
           "                          (cdi render --help lists the options)\n"
           "\n"
           "  --help                  show this text\n"
           "  --version               show the version\n"
           "\n"
           "Environment: CDI_MEMORY_LIMIT_MB caps the memory a job may take (whole MiB).\n"
           "\n"
           "Exit status: 0 success, 1 the run or command failed, 2 usage error.\n";
}
} // namespace

int main(int argc, char** argv)
{
    // A file size limit (ulimit -f) then fails the write with EFBIG, which every
    // command reports and cleans up after like a full disk, instead of killing the
    // program half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 2) {
        std::cerr << "cdi: missing command (try 'cdi --help')" << std::endl;
        return 2;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        PrintUsage(std::cout);
        return 0;
    }
    if (std::strcmp(command, "--version") == 0) {
        std::cout << "cdi " << cdiVersion::Full << std::endl;
        return 0;
    }
    const std::string memoryProblem = cdiMemory::LimitProblem();
    if (!memoryProblem.empty()) {
        std::cerr << "cdi: " << memoryProblem << std::endl;
        return 2;
    }
    if (std::strcmp(command, "process") == 0)
        return cdiProcessCommand(argc - 1, argv + 1);
    if (std::strcmp(command, "phantom") == 0)
        return cdiPhantomCommand(argc - 1, argv + 1);
    if (std::strcmp(command, "render") == 0)
        return cdiRenderCommand(argc - 1, argv + 1);
    if (std::strcmp(command, "check") == 0)
        return cdiCheckCommand(argc - 1, argv + 1);
    if (std::strcmp(command, "export") == 0)
        return cdiExportCommand(argc - 1, argv + 1);
    std::cerr << "cdi: unknown command '" << command << "' (try 'cdi --help')" << std::endl;
    return 2;
}

// The 'process' subcommand: runs the pipeline on a parameter file in that file's folder.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "cdiCommands.h"
#include "cdiRunControl.h"
#include "cdiRunOutputs.h"
#include "cdiStopOnSignals.h"
#include "cdiThreads.h"

namespace {
void PrintProcessUsage(std::ostream& out)
{
    out << "Usage: cdi process [--no-wait] [--threads N] FILE.cdi [--nifti] [--length-unit "
           "m|cm|mm]\n"
           "Runs the CDI pipeline on the parameter file. The file's folder becomes the\n"
           "working directory: the raw files are looked up there and every output\n"
           "(k-space, magnitude, phase, mask files and Jz.dat) is written there.\n"
           "The run's log goes to standard output unchanged; unknown and repeated keys\n"
           "of the parameter file are reported on standard error before it starts.\n"
           "The run's record (program, times, parameters, inputs with SHA-256, outputs,\n"
           "how it ended) is written as run.json in that folder, last.\n"
           "A run in a folder where another run is working waits for it to finish;\n"
           "with --no-wait it stops at once instead.\n"
           "\n"
           "  --threads N            run the slice-wise steps on N threads (default: the\n"
           "                         environment variable CDI_THREADS, else every core the\n"
           "                         process may use); 1 runs on one thread alone. The\n"
           "                         results are the same, byte for byte, for any N.\n"
           "  --nifti                also write NAME.nii.gz and its sidecar NAME.json beside\n"
           "                         every .dat output, as the run's last step\n"
           "  --length-unit UNIT     unit of B_FOV and B_slice_thickness for the NIfTI\n"
           "                         voxel sizes: m (default), cm or mm\n"
           "Ctrl-C (SIGINT) or SIGTERM stops the run before its next step, leaving every\n"
           "file it has not finished as it was; a second one ends the program at once.\n"
           "Exit status: 0 \"Process completed.\", 1 \"Process stopped.\", 2 usage error.\n";
}
} // namespace

int cdiProcessCommand(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintProcessUsage(std::cout);
        return 0;
    }
    bool wait = true;
    cdiOutputOptions outputs;
    std::string parameterFile;
    for (int i = 1; i < argc;) {
        if (std::strcmp(argv[i], "--no-wait") == 0) {
            wait = false;
            ++i;
            continue;
        }
        if (std::strcmp(argv[i], "--threads") == 0) {
            int threads = 0;
            if (i + 1 >= argc || !cdiThreads::ParseCount(argv[i + 1], threads)) {
                std::cerr << "cdi process: --threads needs a whole number from 1 to "
                          << cdiThreads::MaxCount << " (try 'cdi process --help')" << std::endl;
                return 2;
            }
            cdiThreads::Set(threads);
            i += 2;
            continue;
        }
        std::string error;
        const int taken = cdiParseOutputOption(argc, argv, i, outputs, error);
        if (taken < 0) {
            std::cerr << "cdi process: " << error << " (try 'cdi process --help')" << std::endl;
            return 2;
        }
        if (taken > 0)
            continue;
        if (!parameterFile.empty() || argv[i][0] == '\0' || argv[i][0] == '-') {
            parameterFile.clear();
            break;
        }
        parameterFile = argv[i++];
    }
    const char* threadSetting = std::getenv(cdiThreads::CountVariable);
    int ignored = 0;
    if (threadSetting && *threadSetting && !cdiThreads::ParseCount(threadSetting, ignored)) {
        std::cerr << "cdi process: " << cdiThreads::CountVariable << " is '" << threadSetting
                  << "'; it must be a whole number from 1 to " << cdiThreads::MaxCount << "."
                  << std::endl;
        return 2;
    }
    if (parameterFile.empty()) {
        std::cerr << "cdi process: expected exactly one parameter file (try 'cdi process --help')"
                  << std::endl;
        return 2;
    }
    // As the main window's File, Open does: the folder becomes the working
    // directory and the pipeline gets the bare file name.
    const std::filesystem::path file(parameterFile);
    const std::filesystem::path folder = file.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::current_path(folder, error);
        if (error) {
            std::cerr << "cdi process: cannot enter the folder '" << folder.string()
                      << "': " << error.message() << std::endl;
            return 2;
        }
    }
    const std::string name = file.filename().string();
    cdiVariables vars;
    if (cdiReadParametersQuietly(name, vars))
        cdiWriteKeyWarnings(vars, std::cerr, "cdi process: warning: ");
    cdiRunControl control;
    const cdiStopOnSignals stopOnSignals(control);
    return cdiRunAndRecord(name, outputs, wait, control) ? 0 : 1;
}

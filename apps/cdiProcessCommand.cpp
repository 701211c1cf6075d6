// The 'process' subcommand: runs the pipeline on a parameter file in that file's folder.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "cdiCommands.h"
#include "cdiProcessor.h"
#include "cdiRunControl.h"
#include "cdiStopOnSignals.h"

namespace {
void PrintProcessUsage(std::ostream& out)
{
    out << "Usage: cdi process [--no-wait] FILE.cdi\n"
           "Runs the CDI pipeline on the parameter file. The file's folder becomes the\n"
           "working directory: the raw files are looked up there and every output\n"
           "(k-space, magnitude, phase, mask files and Jz.dat) is written there.\n"
           "The run's log goes to standard output unchanged.\n"
           "A run in a folder where another run is working waits for it to finish;\n"
           "with --no-wait it stops at once instead.\n"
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
    if (argc == 3 && std::strcmp(argv[1], "--no-wait") == 0) {
        wait = false;
        --argc;
        ++argv;
    }
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        std::cerr << "cdi process: expected exactly one parameter file (try 'cdi process --help')"
                  << std::endl;
        return 2;
    }
    // As the main window's File, Open does: the folder becomes the working
    // directory and the pipeline gets the bare file name.
    const std::filesystem::path file(argv[1]);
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
    cdiRunControl control;
    const cdiStopOnSignals stopOnSignals(control);
    cdiProcessor processor;
    processor.SetWaitForFolder(wait);
    return processor.Run(name.c_str(), std::cout, &control) ? 0 : 1;
}

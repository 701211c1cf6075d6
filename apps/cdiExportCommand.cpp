// The 'export' subcommand: NIfTI copies with sidecars of an earlier run's .dat outputs.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "cdiCommands.h"
#include "cdiRunOutputs.h"

namespace {

void PrintExportUsage(std::ostream& out)
{
    out << "Usage: cdi export FILE.cdi [--length-unit m|cm|mm]\n"
           "Writes NAME.nii.gz and its sidecar NAME.json beside every .dat output that a\n"
           "run of the parameter file has left in its folder, as 'cdi process --nifti'\n"
           "does, without running it again. Outputs that are not there are named on\n"
           "standard error and skipped.\n"
           "\n"
           "  --length-unit UNIT     unit of B_FOV and B_slice_thickness for the NIfTI\n"
           "                         voxel sizes: m (default), cm or mm\n"
           "\n"
           "Exit status: 0 every output exported, 1 one missing or a file could not be\n"
           "read or written, 2 usage error.\n";
}

int UsageError(const std::string& message)
{
    std::cerr << "cdi export: " << message << " (try 'cdi export --help')" << std::endl;
    return 2;
}

} // namespace

int cdiExportCommand(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintExportUsage(std::cout);
        return 0;
    }
    cdiOutputOptions options;
    std::string parameterFile;
    for (int i = 1; i < argc;) {
        std::string error;
        const int taken = cdiParseOutputOption(argc, argv, i, options, error);
        if (taken < 0)
            return UsageError(error);
        if (taken > 0 && !options.nifti)
            continue;
        if (taken > 0 || !parameterFile.empty() || argv[i][0] == '\0' || argv[i][0] == '-')
            return UsageError("expected one parameter file and --length-unit at most");
        parameterFile = argv[i++];
    }
    if (parameterFile.empty())
        return UsageError("expected one parameter file");

    const std::filesystem::path file(parameterFile);
    if (!file.parent_path().empty()) {
        std::error_code error;
        std::filesystem::current_path(file.parent_path(), error);
        if (error) {
            std::cerr << "cdi export: cannot enter the folder '" << file.parent_path().string()
                      << "': " << error.message() << std::endl;
            return 1;
        }
    }
    const std::string name = file.filename().string();
    cdiVariables vars;
    if (!cdiReadParametersQuietly(name, vars)) {
        std::cerr << "cdi export: cannot open the parameter file '" << parameterFile << "'"
                  << std::endl;
        return 1;
    }
    std::vector<std::string> written, missing;
    std::string error;
    const bool exported =
        cdiRunFiles::WriteNifti(vars, options.unit, true, written, missing, error);
    for (const std::string& output : written)
        std::cout << output << '\n';
    std::cout.flush();
    for (const std::string& output : missing)
        std::cerr << "cdi export: " << output << " is not there (skipped)" << std::endl;
    if (!exported) {
        std::cerr << "cdi export: " << error << std::endl;
        return 1;
    }
    return missing.empty() && !written.empty() ? 0 : 1;
}

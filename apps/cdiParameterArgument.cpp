// The parameter file named on a command line: a file in its folder, or a stream read where it is.
#include "cdiParameterArgument.h"

#include <filesystem>
#include <sstream>
#include <system_error>

#include "cdiLog.h"
#include "cdiRecordedRun.h"
#include "cdiVariables.h"

namespace fs = std::filesystem;

namespace {

bool StartsWith(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

} // namespace

cdiParameterArgument cdiLocateParameterFile(const std::string& given)
{
    cdiParameterArgument argument;
    argument.given = given;
    std::error_code error;
    const fs::file_status status = fs::status(given, error);
    if (fs::is_directory(status)) {
        argument.problem = "'" + given + "' is a folder, not a parameter file";
        return argument;
    }
    // /dev/stdin, /dev/fd/N and /proc/self/fd/N name what the program was handed,
    // whatever it is behind them; their folders are no working folders.
    const bool devicePath = StartsWith(given, "/dev/") || StartsWith(given, "/proc/");
    if (devicePath || (fs::exists(status) && !fs::is_regular_file(status))) {
        argument.stream = true;
        argument.name = given;
        return argument;
    }
    const fs::path file(given);
    argument.folder = file.parent_path().string();
    argument.name = file.filename().string();
    return argument;
}

bool cdiEnterParameterFolder(const cdiParameterArgument& argument, std::string& error)
{
    if (argument.folder.empty())
        return true;
    std::error_code failure;
    fs::current_path(argument.folder, failure);
    if (failure) {
        error = "cannot enter the folder '" + argument.folder + "': " + failure.message();
        return false;
    }
    return true;
}

bool cdiReadParameterArgument(const cdiParameterArgument& argument, cdiVariables& vars,
                              std::string& error)
{
    if (!argument.problem.empty()) {
        error = argument.problem;
        return false;
    }
    if (!argument.stream) {
        if (cdiReadParametersQuietly(argument.name, vars))
            return true;
        error = "cannot open the parameter file '" + argument.given +
                "' (or it is no regular file of at most 1 MiB)";
        return false;
    }
    // The run's reader: a FIFO that nobody writes, or /dev/zero, ends the read.
    std::ostringstream ignored;
    cdiLog quiet(ignored);
    const cdiLogScope scope(quiet);
    if (vars.Read(argument.name.c_str()))
        return true;
    error = vars.readError.empty()
                ? "cannot open the parameter file '" + argument.given + "'"
                : "cannot read the parameter file '" + argument.given + "': " + vars.readError;
    return false;
}

// Fuzz target: a whole pipeline run on a parameter file and small raw files
// taken from the input. The input is the .cdi text, then the raw files of Bx,
// By and Bz, separated by lines "#RAW": they are written as bx.raw, by.raw and
// bz.raw into a scratch folder, which is the working folder of the run.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cdiFuzzInput.h"
#include "cdiMemory.h"
#include "cdiProcessor.h"
#include "cdiVariables.h"

namespace fs = std::filesystem;

namespace {

const char* const Separator = "\n#RAW\n";
const char* const RawNames[] = {"bx.raw", "by.raw", "bz.raw"};

// The pipeline opens the raw files named by the parameter file; the run only
// takes names in its own folder, so that it reads nothing else on the machine.
bool LocalName(const char* name)
{
    return std::strchr(name, '/') == nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    cdiFuzz::SilenceCout();
    // Runs are kept small by the program's own memory check: anything needing
    // more than 2 MiB is refused before allocating.
    setenv(cdiMemory::LimitVariable, "2", 1);
    if (chdir(cdiFuzz::ScratchFolder().c_str()) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The parameter text and up to three raw files; the last takes the rest.
    std::vector<std::string> parts;
    const std::size_t separator = std::strlen(Separator);
    std::size_t from = 0;
    while (parts.size() < 3) {
        const std::size_t at = bytes.find(Separator, from);
        if (at == std::string::npos)
            break;
        parts.push_back(bytes.substr(from, at - from));
        from = at + separator;
    }
    parts.push_back(bytes.substr(from));

    {
        std::istringstream text(parts[0]);
        cdiVariables vars;
        vars.Read(text);
        if (!LocalName(vars.Bx1_filename) || !LocalName(vars.By1_filename) ||
            !LocalName(vars.Bz1_filename))
            return 0;
    }

    // Each run starts from an empty folder, so that no run sees another's files.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(".", error))
        fs::remove_all(entry.path(), error);
    cdiFuzz::WriteFile("run.cdi", parts[0]);
    for (std::size_t k = 1; k < parts.size(); ++k)
        cdiFuzz::WriteFile(RawNames[k - 1], parts[k]);

    cdiProcessor processor;
    const bool completed = processor.Run("run.cdi");
    // A completed run leaves its result.
    if (completed)
        CDI_FUZZ_CHECK(fs::exists("Jz.dat"));
    // No temporary file is left behind, whatever happened.
    for (const auto& entry : fs::directory_iterator(".", error))
        CDI_FUZZ_CHECK(entry.path().filename().string().rfind(".", 0) != 0);
    return 0;
}

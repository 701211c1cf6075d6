// Where the viewer keeps its settings: an override, the XDG folder or the home folder.
#include "cdiSettingsPath.h"

#include <cstdlib>

namespace {

constexpr const char* FileName = "viewer.conf";

bool Given(const char* value)
{
    return value && *value;
}

std::string Join(const std::string& folder, const std::string& name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

std::string cdiSettingsPath(const char* configDir, const char* xdgConfigHome, const char* home)
{
    if (Given(configDir))
        return Join(configDir, FileName);
    // The XDG base directory rules ignore a relative XDG_CONFIG_HOME.
    if (Given(xdgConfigHome) && xdgConfigHome[0] == '/')
        return Join(Join(xdgConfigHome, "cdi"), FileName);
    if (Given(home))
        return Join(Join(home, ".config/cdi"), FileName);
    return std::string();
}

std::string cdiSettingsPath()
{
    return cdiSettingsPath(std::getenv(cdiSettingsDirVariable), std::getenv("XDG_CONFIG_HOME"),
                           std::getenv("HOME"));
}

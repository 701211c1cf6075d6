// Where the viewer's settings file lies for each environment.
#include "cdiSettingsPath.h"

#include <gtest/gtest.h>

TEST(cdiSettingsPath, OverrideThenXdgThenHome)
{
    // Each row gives the override directory, the XDG config home, the home directory and the
    // expected path; any source may be null. The rows expect an empty or null override to fall
    // through, a trailing slash to be dropped, a non-absolute or empty XDG value to be skipped,
    // and an empty path when no usable source is left.
    const struct {
        const char* configDir;
        const char* xdg;
        const char* home;
        const char* path;
    } cases[] = {
        {"/tmp/t1", "/x/config", "/home/u", "/tmp/t1/viewer.conf"},
        {"/tmp/t1/", nullptr, nullptr, "/tmp/t1/viewer.conf"},
        {"relative", nullptr, "/home/u", "relative/viewer.conf"},
        {"", "/x/config", "/home/u", "/x/config/cdi/viewer.conf"},
        {nullptr, "/x/config/", "/home/u", "/x/config/cdi/viewer.conf"},
        {nullptr, "not/absolute", "/home/u", "/home/u/.config/cdi/viewer.conf"},
        {nullptr, "", "/home/u", "/home/u/.config/cdi/viewer.conf"},
        {nullptr, nullptr, "/", "/.config/cdi/viewer.conf"},
        {nullptr, nullptr, "", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    // Null entries are printed as "-" because streaming a null char pointer is undefined
    // behaviour.
    for (const auto& c : cases)
        EXPECT_EQ(cdiSettingsPath(c.configDir, c.xdg, c.home), c.path)
            << (c.configDir ? c.configDir : "-") << " " << (c.xdg ? c.xdg : "-") << " "
            << (c.home ? c.home : "-");
}

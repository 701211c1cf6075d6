// Where the viewer's settings file lies for each environment, and which of its lines are read.
#include "cdiSettingsFile.h"

#include <gtest/gtest.h>

TEST(cdiSettingsFile, PathIsOverrideThenXdgThenHome)
{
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
    for (const auto& c : cases)
        EXPECT_EQ(cdiSettingsPath(c.configDir, c.xdg, c.home), c.path)
            << (c.configDir ? c.configDir : "-") << " " << (c.xdg ? c.xdg : "-") << " "
            << (c.home ? c.home : "-");
}

TEST(cdiSettingsFile, OnlyLinesOfTheViewersOwnFormAreRead)
{
    const struct {
        const char* what;
        std::string text;
        std::string kept;
    } cases[] = {
        {"as written", "[Options]\nFitToPane=1\n[Files]\nLastFolder=/data/a b\n",
         "[Options]\nFitToPane=1\n[Files]\nLastFolder=/data/a b\n"},
        {"nested group, empty value", "[Options/More]\nx=\n", "[Options/More]\nx=\n"},
        {"no newline at the end", "[RecentFiles]\nfile1=/x.dat", "[RecentFiles]\nfile1=/x.dat\n"},
        {"carriage returns", "[Options]\r\nFitToPane=1\r\n", "[Options]\nFitToPane=1\n"},
        {"key without name", "=1\n[Options]\n =1\nFitToPane=0\n", "[Options]\nFitToPane=0\n"},
        {"empty and odd groups", "[]\n[a b]\n[ok]\n", "[ok]\n"},
        {"comments and blanks", "# note\n\n; more\nk=v\n", "k=v\n"},
        {"a line without =", "FitToPane\nk=v=w\n", "k=v=w\n"},
        {"control characters", std::string("k=a\x01b\nj=\x7f\nt=a\tb\n"), "t=a\tb\n"},
        {"bytes above ASCII in a key", "k\xc3\xa9=1\nv=\xc3\xa9\n", "v=\xc3\xa9\n"},
        {"binary garbage", std::string("\x00\x01[[[\n=\xff\xfe\n", 11), ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cdiSettingsLines(c.text), c.kept) << c.what;
}

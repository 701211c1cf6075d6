// Where the viewer's settings file lies for each environment, and which of its lines are read.
#include "cdiSettingsFile.h"

#include <gtest/gtest.h>

// The override is used as given, even when relative; next comes an absolute XDG folder with
// cdi/viewer.conf; then home with .config/cdi/viewer.conf. An empty or relative value is skipped,
// trailing slashes are not doubled, and with no usable home the path is empty.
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
    // A null argument prints as "-" on failure, so that it is not confused with an empty one.
    for (const auto& c : cases)
        EXPECT_EQ(cdiSettingsPath(c.configDir, c.xdg, c.home), c.path)
            << (c.configDir ? c.configDir : "-") << " " << (c.xdg ? c.xdg : "-") << " "
            << (c.home ? c.home : "-");
}

// Kept lines come out ending in a newline, with carriage returns removed. Groups with nothing or a
// space inside, keys that are empty or blank, lines without "=", comments and lines with control
// characters other than a tab are dropped, and so are bytes above ASCII in a key, though not in a
// value.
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

// The setting is four fields, "base overlay opacity threshold", separated by single spaces;
// numbers have to print with enough digits to read back unchanged, as 1e-7 and a third do here.
TEST(cdiSettingsFile, OverlaySettingReadsBackOrGivesNoOverlay)
{
    // Written choices come back exactly, numbers that print long included.
    const cdiOverlayChoice written[] = {
        {1, 3, {0.5, 0.0}},
        {6, 1, {1.0, 20.0}},
        {2, 5, {0.1, 1e-7}},
        {4, 2, {0.0, 0.3333333333333333}},
    };
    for (const cdiOverlayChoice& choice : written) {
        const std::string text = cdiOverlaySetting(choice);
        cdiOverlayChoice read;
        EXPECT_TRUE(cdiReadOverlaySetting(text, read)) << text;
        EXPECT_EQ(read.basePane, choice.basePane) << text;
        EXPECT_EQ(read.overlayPane, choice.overlayPane) << text;
        EXPECT_EQ(read.options.opacity, choice.options.opacity) << text;
        EXPECT_EQ(read.options.threshold, choice.options.threshold) << text;
    }
    EXPECT_EQ(cdiOverlaySetting({1, 3, {0.25, 12.5}}), "1 3 0.25 12.5");
    // No overlay is written as nothing.
    EXPECT_EQ(cdiOverlaySetting(cdiOverlayChoice()), "");
    // A choice with the same pane for base and overlay is written as nothing, just as the default
    // no-overlay choice is.
    EXPECT_EQ(cdiOverlaySetting({2, 2, {0.5, 0.0}}), "");

    // Text the viewer could not have written gives no overlay.
    const struct {
        const char* what;
        const char* text;
    } bad[] = {
        {"empty", ""},
        {"too few fields", "1 3 0.5"},
        {"too many fields", "1 3 0.5 0 7"},
        {"a trailing space", "1 3 0.5 0 "},
        {"two spaces", "1  3 0.5 0"},
        {"one pane twice", "3 3 0.5 0"},
        {"pane 0", "0 3 0.5 0"},
        {"pane 7", "1 7 0.5 0"},
        {"a fraction for a pane", "1.5 3 0.5 0"},
        {"opacity above 1", "1 3 1.5 0"},
        {"negative opacity", "1 3 -0.1 0"},
        {"negative threshold", "1 3 0.5 -2"},
        {"not a number", "1 3 nan 0"},
        {"infinite threshold", "1 3 0.5 inf"},
        {"a comma for the point", "1 3 0,5 0"},
        {"words", "one three half none"},
        {"a unit after the threshold", "1 3 0.5 20A"},
    };
    for (const auto& c : bad) {
        // The choice starts out active, and a refused text must leave it inactive rather than keep
        // it.
        cdiOverlayChoice read{1, 2, {0.7, 3.0}};
        EXPECT_FALSE(cdiReadOverlaySetting(c.text, read)) << c.what;
        EXPECT_FALSE(read.Active()) << c.what;
    }
}

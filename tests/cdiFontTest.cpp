// Text through FreeType: finding the font, UTF-8, where glyphs land and how wide text is.
#include "cdiFont.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdiTestUtil.h"

namespace {

// Sets or clears an environment variable while it lives.
class Environment {
  public:
    // Copies the old value before changing it, since the pointer from getenv need not survive a
    // later setenv; a null value removes the variable while the object lives.
    Environment(const char* variable, const char* value) : name(variable)
    {
        const char* old = std::getenv(variable);
        had = old != nullptr;
        if (had)
            previous = old;
        if (value)
            setenv(variable, value, 1);
        else
            unsetenv(variable);
    }
    // Puts back the saved value, or removes the variable if it was unset on entry, so each test
    // leaves the environment as it found it.
    ~Environment()
    {
        if (had)
            setenv(name.c_str(), previous.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // Copying is deleted so that two objects never restore the same variable twice.
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

  private:
    std::string name;
    std::string previous;
    bool had = false;
};

// Loads the standard font once for all tests through function-local statics; a failed load leaves
// loaded false, so the next caller tries again and reports the error itself.
const cdiFont& Standard()
{
    static cdiFont font;
    static bool loaded = false;
    if (!loaded) {
        std::string error;
        // CDI_FONT is cleared only while loading, so a value in the user's environment cannot swap
        // in another font; it comes back when this block ends.
        const Environment standard(cdiFont::FontVariable, nullptr);
        loaded = font.LoadStandard(error);
        EXPECT_TRUE(loaded) << error;
    }
    return font;
}

} // namespace

TEST(cdiFont, FindTakesTheFirstReadableFileOrSaysWhatToInstall)
{
    const Environment none(cdiFont::FontVariable, nullptr);
    std::string standard, error;
    ASSERT_TRUE(cdiFont::Find(cdiFont::StandardPaths(), standard, error)) << error;

    std::string path;
    // A missing first entry is skipped and the next readable one is taken.
    EXPECT_TRUE(cdiFont::Find({"/nonexistent/a.ttf", standard}, path, error));
    EXPECT_EQ(path, standard);

    error.clear();
    // When no entry is readable, the one-line error names the file, the first entry's folder, the
    // package to install and the variable to set.
    EXPECT_FALSE(
        cdiFont::Find({"/nonexistent/dejavu/DejaVuSans.ttf", "/nonexistent/b.ttf"}, path, error));
    EXPECT_NE(error.find("cannot find the font DejaVuSans.ttf"), std::string::npos) << error;
    EXPECT_NE(error.find("/nonexistent/dejavu"), std::string::npos) << error;
    EXPECT_NE(error.find("fonts-dejavu-core"), std::string::npos) << error;
    EXPECT_NE(error.find("CDI_FONT"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

TEST(cdiFont, TheEnvironmentVariableWinsAndMustNameAReadableFile)
{
    std::string standard, path, error;
    {
        const Environment none(cdiFont::FontVariable, nullptr);
        ASSERT_TRUE(cdiFont::Find(cdiFont::StandardPaths(), standard, error)) << error;
    }
    {
        // Set to a readable file, the variable is taken although no listed path exists.
        const Environment chosen(cdiFont::FontVariable, standard.c_str());
        EXPECT_TRUE(cdiFont::Find({"/nonexistent/a.ttf"}, path, error));
        EXPECT_EQ(path, standard);
    }
    {
        // Set to a missing file, the variable fails the search although the list holds a readable
        // font, and the message quotes its value.
        const Environment missing(cdiFont::FontVariable, "/nonexistent/font.ttf");
        EXPECT_FALSE(cdiFont::Find({standard}, path, error));
        EXPECT_NE(error.find("CDI_FONT is '/nonexistent/font.ttf'"), std::string::npos) << error;
    }
}

TEST(cdiFont, AFileThatIsNoFontIsRefused)
{
    TempDir dir;
    {
        std::ofstream out(dir.File("not-a-font.ttf"));
        out << "plain text, not a TrueType font\n";
    }
    cdiFont font;
    std::string error;
    EXPECT_FALSE(font.Load(dir.File("not-a-font.ttf"), error));
    EXPECT_FALSE(font.IsLoaded());
    EXPECT_NE(error.find("cannot load the font"), std::string::npos) << error;
    // Without a face nothing is measured or drawn.
    EXPECT_EQ(font.Width("abc", 12), 0);
    // A white 4 by 4 canvas whose pixel (1, 1) still has full red after Draw, so nothing was
    // drawn.
    cdiCanvas canvas(4, 4, {255, 255, 255});
    font.Draw(canvas, 0, 3, "x", 12, {0, 0, 0});
    EXPECT_EQ(canvas.At(1, 1).red, 255);
}

TEST(cdiFont, CodePointsOfUtf8)
{
    // Every malformed byte becomes U+FFFD on its own, so a cut-short three-byte sequence gives two
    // of them; the "\xc3" literal is split so that A is not read as another hex digit of the
    // escape.
    const struct {
        std::string text;
        std::vector<char32_t> codes;
    } cases[] = {
        {"A1", {U'A', U'1'}},
        {"A/m\u00b2", {U'A', U'/', U'm', 0xB2}},
        {"\u2212"
         "5",
         {0x2212, U'5'}},
        {"\u00d710\u207b\u2079", {0xD7, U'1', U'0', 0x207B, 0x2079}},
        {"\xf0\x9f\x99\x82", {0x1F642}},
        {"\xff", {0xFFFD}},             // no lead byte
        {"\xe2\x88", {0xFFFD, 0xFFFD}}, // cut short
        {"\xc3"
         "A",
         {0xFFFD, U'A'}}, // a lead byte without its follower
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cdiFont::CodePoints(c.text), c.codes) << c.text;
}

TEST(cdiFont, TextLandsWhereItIsMeasured)
{
    const cdiFont& font = Standard();
    ASSERT_TRUE(font.IsLoaded());
    const int size = 16;
    const int x = 6;
    const int baseline = 24;
    const std::string text = "Hg \u00b5T";
    cdiCanvas canvas(120, 40, {255, 255, 255});
    font.Draw(canvas, x, baseline, text, size, {0, 0, 0});
    const int width = font.Width(text, size);
    int inked = 0;
    // Every pixel that is not pure white must lie inside the measured box: from one pixel left of
    // the pen to x plus the width, and from Ascent above to Descent below the baseline.
    for (int py = 0; py < canvas.Height(); ++py)
        for (int px = 0; px < canvas.Width(); ++px) {
            if (canvas.At(px, py).red == 255)
                continue;
            ++inked;
            EXPECT_GE(px, x - 1);
            EXPECT_LE(px, x + width);
            EXPECT_GE(py, baseline - font.Ascent(size));
            EXPECT_LE(py, baseline + font.Descent(size));
        }
    // More than 40 inked pixels keeps the bounds check from passing on a blank canvas.
    EXPECT_GT(inked, 40);
    // Black ink at full coverage somewhere (the stem of the H).
    bool black = false;
    for (int py = 0; py < canvas.Height() && !black; ++py)
        for (int px = 0; px < canvas.Width() && !black; ++px)
            black = canvas.At(px, py).red == 0;
    EXPECT_TRUE(black);
}

TEST(cdiFont, WidthAddsUpAndGrowsWithSize)
{
    const cdiFont& font = Standard();
    ASSERT_TRUE(font.IsLoaded());
    // The empty string measures 0, and "000" may differ from three times "0" by up to 2 pixels.
    EXPECT_EQ(font.Width("", 13), 0);
    EXPECT_GT(font.Width("0", 13), 3);
    // Digits all have one advance in DejaVu Sans, so columns of numbers line up.
    EXPECT_EQ(font.Width("0", 13), font.Width("8", 13));
    EXPECT_NEAR(font.Width("000", 13), 3 * font.Width("0", 13), 2);
    // A doubled size widens the text, and at 13 pixels the part above the baseline is taller than
    // the part below, which is not empty.
    EXPECT_GT(font.Width("slice 10", 26), font.Width("slice 10", 13));
    EXPECT_GT(font.Ascent(13), font.Descent(13));
    EXPECT_GT(font.Descent(13), 0);
}

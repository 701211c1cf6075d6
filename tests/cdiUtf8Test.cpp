// Text made UTF-8 for JSON: well-formed sequences kept, every other byte read as Latin-1.
#include "cdiUtf8.h"

#include <string>

#include <gtest/gtest.h>

TEST(cdiUtf8, WellFormedSequencesStayAndOtherBytesAreLatin1)
{
    const struct {
        std::string text;
        bool valid;
        std::string utf8; // what FromLatin1WhereInvalid gives
    } cases[] = {
        {"", true, ""},
        {"Phantom 64x64x4", true, "Phantom 64x64x4"},
        {"Phant\xC3\xB6m", true, "Phant\xC3\xB6m"},                               // ö in UTF-8
        {"\xE2\x82\xAC \xF0\x9F\x98\x80", true, "\xE2\x82\xAC \xF0\x9F\x98\x80"}, // € and 😀
        {"\xEF\xBF\xBF", true, "\xEF\xBF\xBF"},                                   // U+FFFF
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"}, // U+10FFFF, the last
        {"Phant\xF6m", false, "Phant\xC3\xB6m"},        // ö in Latin-1
        {"\xE9t\xE9 \xB5T \xFF", false, "\xC3\xA9t\xC3\xA9 \xC2\xB5T \xC3\xBF"},
        {"\xC3", false, "\xC3\x83"},                                     // cut at the end
        {"\xE2\x82", false, "\xC3\xA2\xC2\x82"},                         // cut at the end
        {"\xC3\xB6\xF6", false, "\xC3\xB6\xC3\xB6"},                     // both kinds in one text
        {"\xB6", false, "\xC2\xB6"},                                     // a lone continuation byte
        {"\xC0\xAF", false, "\xC3\x80\xC2\xAF"},                         // overlong '/'
        {"\xE0\x80\xAF", false, "\xC3\xA0\xC2\x80\xC2\xAF"},             // overlong '/'
        {"\xED\xA0\x80", false, "\xC3\xAD\xC2\xA0\xC2\x80"},             // a surrogate
        {"\xF4\x90\x80\x80", false, "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"}, // past U+10FFFF
        {"\xF5\x80\x80\x80", false, "\xC3\xB5\xC2\x80\xC2\x80\xC2\x80"},
        {std::string("a\0b", 3), true, std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cdiUtf8::IsValid(c.text), c.valid);
        const std::string utf8 = cdiUtf8::FromLatin1WhereInvalid(c.text);
        EXPECT_EQ(utf8, c.utf8);
        EXPECT_TRUE(cdiUtf8::IsValid(utf8));
    }
}

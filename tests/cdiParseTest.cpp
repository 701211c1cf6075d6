// Tests of the integer parser shared by the settings, the command line and the viewer.
#include "cdiParse.h"

#include <gtest/gtest.h>

TEST(cdiParse, WholeTextsOnlyWithOrWithoutSigns)
{
    // With digitsOnly, signs and surrounding spaces are refused; without it, a leading sign and
    // leading spaces pass, but trailing text, a trailing space or a decimal point never do.
    struct Case {
        const char* text;
        bool digitsOnly;
        bool accepted;
        long long value;
    };
    // The limits are those of long long: 9223372036854775807 is accepted, one more is refused, and
    // so is one below the negative limit.
    const Case cases[] = {
        {"42", false, true, 42},
        {"42", true, true, 42},
        {"  -7", false, true, -7},
        {"+7", false, true, 7},
        {"-7", true, false, 0},
        {" 7", true, false, 0},
        {"+7", true, false, 0},
        {"", false, false, 0},
        {"12abc", false, false, 0},
        {"1.5", false, false, 0},
        {"7 ", false, false, 0},
        {"200MB", true, false, 0},
        {"9223372036854775807", true, true, 9223372036854775807LL},
        {"9223372036854775808", true, false, 0},
        {"-9223372036854775809", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // -1 is no case's value, so the check below can tell a value left untouched from one
        // written.
        long long value = -1;
        EXPECT_EQ(cdiParseInteger(c.text, value, c.digitsOnly), c.accepted);
        EXPECT_EQ(value, c.accepted ? c.value : -1) << "a refused text leaves the value";
    }
}

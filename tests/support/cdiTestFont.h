// The standard font of figures, loaded once for the tests that draw text.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "cdiFont.h"

inline const cdiFont& TestFont()
{
    static cdiFont font;
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::string error;
        EXPECT_TRUE(font.LoadStandard(error)) << error;
    }
    return font;
}

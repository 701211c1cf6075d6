// Text for files that must hold UTF-8 (JSON): bytes that are no UTF-8 read as Latin-1.
#pragma once

#include <string>

namespace cdiUtf8 {

// Whether text is well-formed UTF-8: no stray continuation bytes, no overlong forms,
// no surrogates, nothing past U+10FFFF.
bool IsValid(const std::string& text);

// text as UTF-8 of the same meaning: its well-formed UTF-8 sequences as they are,
// and every other byte read as the Latin-1 (ISO 8859-1) character of that value
// ("Phant\xF6m" gives "Phantöm"). Parameter files and file names that are not UTF-8
// come from older tools that write Latin-1. Text that is valid UTF-8 is returned
// unchanged.
std::string FromLatin1WhereInvalid(const std::string& text);

} // namespace cdiUtf8

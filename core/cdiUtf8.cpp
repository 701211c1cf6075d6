// Text for files that must hold UTF-8: well-formed sequences kept, other bytes as Latin-1.
#include "cdiUtf8.h"

namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0 when none starts
// there (the Unicode standard's table of well-formed byte sequences).
std::size_t SequenceLength(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned first = byte(at);
    if (first < 0x80)
        return 1;
    // Past the end byte() gives 0, which is no continuation byte.
    const auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        const unsigned b = byte(i);
        return b >= low && b <= high;
    };
    if (first >= 0xC2 && first <= 0xDF)
        return continuation(at + 1) ? 2 : 0;
    if (first >= 0xE0 && first <= 0xEF) {
        // E0 needs A0.. (no overlong forms), ED at most 9F (no surrogates).
        const unsigned low = first == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = first == 0xED ? 0x9F : 0xBF;
        return continuation(at + 1, low, high) && continuation(at + 2) ? 3 : 0;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        // F0 needs 90.. (no overlong forms), F4 at most 8F (nothing past U+10FFFF).
        const unsigned low = first == 0xF0 ? 0x90 : 0x80;
        const unsigned high = first == 0xF4 ? 0x8F : 0xBF;
        return continuation(at + 1, low, high) && continuation(at + 2) && continuation(at + 3) ? 4
                                                                                               : 0;
    }
    return 0; // a continuation byte alone, C0, C1 or F5..FF
}

} // namespace

namespace cdiUtf8 {

bool IsValid(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string FromLatin1WhereInvalid(const std::string& text)
{
    if (IsValid(text))
        return text;
    std::string result;
    result.reserve(text.size() + text.size() / 2);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceLength(text, at);
        if (length > 0) {
            result.append(text, at, length);
            at += length;
            continue;
        }
        // A Latin-1 character U+0080..U+00FF in two bytes of UTF-8.
        const unsigned value = static_cast<unsigned char>(text[at]);
        result.push_back(static_cast<char>(0xC0 | (value >> 6)));
        result.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        ++at;
    }
    return result;
}

} // namespace cdiUtf8

// Whole numbers read from text: the one integer parser of the program.
#include "cdiParse.h"

#include <cerrno>
#include <cstdlib>

bool cdiParseInteger(const std::string& text, long long& value, bool digitsOnly)
{
    if (text.empty() || (digitsOnly && (text[0] < '0' || text[0] > '9')))
        return false;
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(start, &end, 10);
    if (end == start || *end != '\0' || errno == ERANGE)
        return false;
    value = parsed;
    return true;
}

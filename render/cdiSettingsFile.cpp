// Where the viewer keeps its settings (an override, the XDG folder or the home
// folder), and the lines of its file worth reading.
#include "cdiSettingsFile.h"

#include <charconv>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace {

constexpr const char* FileName = "viewer.conf";

// A '/' is allowed only in group names, so "[view/overlay]" is a valid group while a key cannot
// contain '/'.
bool NameCharacter(char c, bool group)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || (group && c == '/');
}

bool IsName(const std::string& text, bool group)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!NameCharacter(c, group))
            return false;
    return true;
}

// Lines holding a control character other than tab, or DEL, are dropped. "[group]" is kept when
// its group name is valid, and "key=value" is kept when everything before the first '=' is a valid
// name. Blank lines, comments and "key = value" (a space before '=') are all dropped.
bool Kept(const std::string& line)
{
    for (char c : line)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7f')
            return false;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
        return IsName(line.substr(1, line.size() - 2), true);
    const std::size_t equals = line.find('=');
    return equals != std::string::npos && IsName(line.substr(0, equals), false);
}

// Null and empty are treated alike: neither is given.
bool Given(const char* value)
{
    return value && *value;
}

// A folder that already ends in '/' is not given a second one, so "/home/u/" with "x" becomes
// "/home/u/x".
std::string Join(const std::string& folder, const std::string& name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

// The search order is the override folder, then an absolute XDG_CONFIG_HOME plus "cdi", then HOME
// plus ".config/cdi". An empty path is returned when none of these is given.
std::string cdiSettingsPath(const char* configDir, const char* xdgConfigHome, const char* home)
{
    if (Given(configDir))
        return Join(configDir, FileName);
    // The XDG base directory rules ignore a relative XDG_CONFIG_HOME.
    if (Given(xdgConfigHome) && xdgConfigHome[0] == '/')
        return Join(Join(xdgConfigHome, "cdi"), FileName);
    if (Given(home))
        return Join(Join(home, ".config/cdi"), FileName);
    return std::string();
}

std::string cdiSettingsPath()
{
    return cdiSettingsPath(std::getenv(cdiSettingsDirVariable), std::getenv("XDG_CONFIG_HOME"),
                           std::getenv("HOME"));
}

std::string cdiSettingsLines(const std::string& text)
{
    std::string kept;
    std::size_t start = 0;
    // One trailing '\r' is removed so CRLF files read like LF files. Each kept line ends in '\n',
    // including a final line that had none.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (Kept(line))
            kept += line + '\n';
        start = end + 1;
    }
    return kept;
}

namespace {

// The whole text as a number, nothing before or after it.
template <typename T> bool WholeNumber(const std::string& text, T& value)
{
    // from_chars skips no whitespace and accepts no leading '+', and the end check turns away
    // anything left over. So " 3", "+3" and "3x" all fail.
    const char* end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data(), end, value);
    return read.ec == std::errc() && read.ptr == end;
}

std::string Shortest(double value)
{
    // The shortest text that reads back as the same double, whatever the locale.
    char text[64];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

} // namespace

// Example output: base pane 2, overlay pane 5, opacity 0.5 and threshold 0.1 give "2 5 0.5 0.1".
// An inactive choice gives an empty string.
std::string cdiOverlaySetting(const cdiOverlayChoice& choice)
{
    if (!choice.Active())
        return std::string();
    return std::to_string(choice.basePane) + " " + std::to_string(choice.overlayPane) + " " +
           Shortest(choice.options.opacity) + " " + Shortest(choice.options.threshold);
}

bool cdiReadOverlaySetting(const std::string& text, cdiOverlayChoice& choice)
{
    // choice is reset first, so every failed read leaves the default choice behind.
    choice = cdiOverlayChoice();
    std::vector<std::string> fields;
    std::size_t start = 0;
    // The text is split at every single space. Two spaces in a row, or a space at the end, give an
    // empty field, which fails the checks below.
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    cdiOverlayChoice read;
    // A choice is taken only if it has exactly four fields that read as whole numbers and it is
    // active.
    if (fields.size() != 4 || !WholeNumber(fields[0], read.basePane) ||
        !WholeNumber(fields[1], read.overlayPane) ||
        !WholeNumber(fields[2], read.options.opacity) ||
        !WholeNumber(fields[3], read.options.threshold) || !read.Active())
        return false;
    choice = read;
    return true;
}

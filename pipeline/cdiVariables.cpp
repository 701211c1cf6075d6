// Reads the .cdi parameter file: a stream of tokens, each key followed by its value.
#include "cdiVariables.h"
#include "cdiLog.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The longest description kept; the rest of its line is dropped.
constexpr std::size_t MaxDescription = 1023;

static_assert(sizeof(std::int32_t) == sizeof(int), "AX is read as an int");

// FileName is a text that must fit whole: a cut name may name another file.
enum class Kind { Character, Text, FileName, Line, Integer, Double, Flag, ThreeIntegers };

struct Field {
    Kind kind;
    void* target;
    std::size_t size; // bytes of a text field, including its terminating NUL
};

// Stores word in a text field of size bytes, cut to size - 1 characters.
void StoreText(char* field, std::size_t size, const std::string& word)
{
    const std::size_t length = std::min(word.size(), size - 1);
    std::memcpy(field, word.data(), length);
    std::memset(field + length, 0, size - length);
}

// Reads one number with the stream's formatted input. A value that does not start
// like a number, or does not fit, leaves the field as it was: the stream's error
// state is cleared and what was not consumed is read as the next token.
template <typename T> bool ReadNumber(std::istream& in, T& field)
{
    T value{};
    if (in >> value) {
        field = value;
        return true;
    }
    in.clear();
    return false;
}

void ReadValue(std::istream& in, const std::string& key, const Field& field,
               std::map<std::string, std::size_t>& tooLong)
{
    switch (field.kind) {
    case Kind::Character: {
        // The first non-blank character; the rest of the word is the next token.
        char c = 0;
        if (in >> c)
            *static_cast<char*>(field.target) = c;
        else
            in.clear();
        break;
    }
    case Kind::Text: {
        std::string word;
        if (in >> word)
            StoreText(static_cast<char*>(field.target), field.size, word);
        else
            in.clear();
        break;
    }
    case Kind::FileName: {
        std::string word;
        if (!(in >> word)) {
            in.clear();
            break;
        }
        if (word.size() < field.size) {
            StoreText(static_cast<char*>(field.target), field.size, word);
            tooLong.erase(key);
        } else {
            StoreText(static_cast<char*>(field.target), field.size, std::string());
            tooLong[key] = word.size();
        }
        break;
    }
    case Kind::Line: {
        // Everything up to the line end, blanks after the key included.
        std::string line;
        if (std::getline(in, line)) {
            // A line end written as CR LF ends the text just as LF does.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > MaxDescription)
                line.resize(MaxDescription);
            StoreText(static_cast<char*>(field.target), field.size, line);
        } else {
            // The key was the file's last word: the rest of its line is empty.
            in.clear();
            StoreText(static_cast<char*>(field.target), field.size, std::string());
        }
        break;
    }
    case Kind::Integer:
        ReadNumber(in, *static_cast<int*>(field.target));
        break;
    case Kind::Double:
        ReadNumber(in, *static_cast<double*>(field.target));
        break;
    case Kind::Flag: {
        // Read like an integer ("1abc" gives 1 and leaves "abc" as the next token);
        // only 0 and 1 are flags, any other number is skipped.
        long value = 0;
        if (ReadNumber(in, value) && (value == 0 || value == 1))
            *static_cast<bool*>(field.target) = value == 1;
        break;
    }
    case Kind::ThreeIntegers: {
        int* values = static_cast<int*>(field.target);
        for (int i = 0; i < 3; ++i)
            if (!ReadNumber(in, values[i]))
                break;
        break;
    }
    }
}

// Closes a descriptor when it goes.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads the whole file at path into text, however it reaches the program: a
// regular file, a pipe (a process substitution such as <(cat FILE.cdi)), a FIFO
// or a device. Returns "" on success, otherwise why it stopped. opened tells
// whether the file could be opened at all.
std::string ReadWhole(const char* path, std::string& text, bool& opened)
{
    // Not blocking, so that opening a FIFO that has no writer returns at once;
    // the wait for its text is then bounded by poll.
    const Descriptor file{::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    opened = file.fd >= 0;
    if (!opened)
        return std::strerror(errno);
    char buffer[16384];
    for (;;) {
        pollfd ready{file.fd, POLLIN, 0};
        const int events = ::poll(&ready, 1, cdiVariables::PipeWaitSeconds * 1000);
        if (events < 0) {
            if (errno == EINTR)
                continue;
            return std::strerror(errno);
        }
        if (events == 0)
            return "nothing came from it for " + std::to_string(cdiVariables::PipeWaitSeconds) +
                   " seconds";
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got == 0)
            return std::string();
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return std::strerror(errno);
        }
        if (text.size() + static_cast<std::size_t>(got) > cdiVariables::MaxFileBytes)
            return "it is longer than " + std::to_string(cdiVariables::MaxFileBytes / 1024 / 1024) +
                   " MiB, far more than any parameter file";
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Unknown keys that get a "did you mean" (each costs a comparison with every
// key), and the longest word compared.
constexpr std::size_t SuggestedUnknownKeys = 100;
constexpr std::size_t LongestSuggested = 64;

// A word that could be meant as a key: a letter or underscore, then letters,
// digits and underscores. Numbers, comment-like words (#note) and the like are not.
bool LooksLikeKey(const std::string& word)
{
    if (word.empty() || !(std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_'))
        return false;
    return std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// Edits (insert, delete, replace, swap two neighbours) between a and b, ignoring case.
std::size_t EditDistance(const std::string& a, const std::string& b)
{
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The known key nearest to word, or "" when every key needs more than a few
// edits: two, or a quarter of the word's length for long words.
template <typename Map> std::string NearestKey(const std::string& word, const Map& fields)
{
    const std::size_t allowed = std::max<std::size_t>(2, word.size() / 4);
    std::string best;
    std::size_t bestDistance = allowed + 1;
    for (const auto& field : fields) {
        const std::size_t distance = EditDistance(word, field.first);
        if (distance < bestDistance || (distance == bestDistance && field.first < best)) {
            best = field.first;
            bestDistance = distance;
        }
    }
    return bestDistance <= allowed ? best : std::string();
}

// The value a field holds, as text, and whether it is a number.
std::string FieldText(const Field& field, bool& number)
{
    std::ostringstream text;
    text.precision(17);
    number = true;
    switch (field.kind) {
    case Kind::Character:
        number = false;
        text << *static_cast<const char*>(field.target);
        break;
    case Kind::Text:
    case Kind::FileName:
    case Kind::Line:
        number = false;
        text << static_cast<const char*>(field.target);
        break;
    case Kind::Integer:
        text << *static_cast<const int*>(field.target);
        break;
    case Kind::Double:
        text << *static_cast<const double*>(field.target);
        break;
    case Kind::Flag:
        text << (*static_cast<const bool*>(field.target) ? 1 : 0);
        break;
    case Kind::ThreeIntegers: {
        number = false;
        const int* values = static_cast<const int*>(field.target);
        text << values[0] << ' ' << values[1] << ' ' << values[2];
        break;
    }
    }
    return text.str();
}

} // namespace

std::string cdiVariables::Describe(const LaterLineValue& value)
{
    return "line " + std::to_string(value.line) + ": key '" + value.key +
           "' has no value on its line; '" + value.value + "' from line " +
           std::to_string(value.valueLine) + " is taken as its value";
}

void cdiVariables::SetFilename(const char* path)
{
    filename = path ? path : "";
}

bool cdiVariables::Read(const char* path)
{
    SetFilename(path);
    readError.clear();
    std::error_code error;
    std::string text;
    bool opened = false;
    if (path && !std::filesystem::is_directory(path, error))
        readError = ReadWhole(path, text, opened);
    if (!opened) {
        readError.clear();
        cdiLog::Current().Line("File I/O Error: Error opening .cdi file");
        return false;
    }
    if (!readError.empty())
        return false;
    std::istringstream in(text);
    Read(in);
    return true;
}

void cdiVariables::Read(std::istream& file)
{
    // Read from a copy of the text, so that every token's line can be told.
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    std::istringstream in(text);
    unknownKeys.clear();
    repeatedKeys.clear();
    laterLineValues.clear();
    keysRead.clear();

    std::unordered_map<std::string, Field> fields;
#define CDI_FIELD(name, kind) fields.emplace(#name, Field{kind, &name, sizeof name})
#define CDI_TEXT(name) CDI_FIELD(name, Kind::Text)
#define CDI_INT(name) CDI_FIELD(name, Kind::Integer)
#define CDI_DOUBLE(name) CDI_FIELD(name, Kind::Double)
#define CDI_FLAG(name) CDI_FIELD(name, Kind::Flag)
#define CDI_FILENAME(name) CDI_FIELD(name, Kind::FileName)
    CDI_FIELD(message_level, Kind::Character);
    CDI_TEXT(ruzoziduv_version);
    CDI_TEXT(mri_platform);
    CDI_TEXT(mri_platform_version);
    CDI_TEXT(mri_hardware_version);
    CDI_TEXT(mri_base_sequence);
    CDI_TEXT(cdi_type);
    CDI_TEXT(working_path);
    CDI_FIELD(cdi_description, Kind::Line);
    CDI_INT(dimensions);
    CDI_FILENAME(MRx_filename);
    CDI_FILENAME(MRy_filename);
    CDI_FILENAME(MRz_filename);
    CDI_FILENAME(Bx1_filename);
    CDI_FILENAME(By1_filename);
    CDI_FILENAME(Bz1_filename);
    CDI_FILENAME(Bx2_filename);
    CDI_FILENAME(By2_filename);
    CDI_FILENAME(Bz2_filename);
    CDI_INT(bits_per_data_value);
    CDI_FLAG(byte_swap);
    CDI_INT(raw_header_size);
    CDI_INT(MR_Nx);
    CDI_INT(MR_Ny);
    CDI_INT(MR_Nz);
    CDI_INT(B_Nx);
    CDI_INT(B_Ny);
    CDI_INT(B_Nz);
    CDI_TEXT(MRx_freq_direction);
    CDI_TEXT(MRy_freq_direction);
    CDI_TEXT(MRz_freq_direction);
    CDI_TEXT(Bx1_freq_direction);
    CDI_TEXT(By1_freq_direction);
    CDI_TEXT(Bz1_freq_direction);
    CDI_TEXT(Bx2_freq_direction);
    CDI_TEXT(By2_freq_direction);
    CDI_TEXT(Bz2_freq_direction);
    CDI_FLAG(rf_chopping);
    CDI_FLAG(sort_slices);
    CDI_FLAG(alternate_slices);
    CDI_DOUBLE(gamma);
    CDI_DOUBLE(magnet);
    CDI_DOUBLE(TR);
    CDI_DOUBLE(TE);
    CDI_DOUBLE(Tc);
    CDI_DOUBLE(MR_FOV);
    CDI_DOUBLE(B_FOV);
    CDI_DOUBLE(B_FOV_y);
    CDI_DOUBLE(BW);
    CDI_INT(flip_angle);
    CDI_DOUBLE(mask_threshold_factor);
    CDI_INT(edge_pixel_est);
    CDI_DOUBLE(MRx_translate_x);
    CDI_DOUBLE(MRx_translate_y);
    CDI_DOUBLE(MRx_translate_z);
    CDI_DOUBLE(MRy_translate_x);
    CDI_DOUBLE(MRy_translate_y);
    CDI_DOUBLE(MRy_translate_z);
    CDI_DOUBLE(MRz_translate_x);
    CDI_DOUBLE(MRz_translate_y);
    CDI_DOUBLE(MRz_translate_z);
    CDI_DOUBLE(Bx1_translate_x);
    CDI_DOUBLE(Bx1_translate_y);
    CDI_DOUBLE(Bx1_translate_z);
    CDI_DOUBLE(By1_translate_x);
    CDI_DOUBLE(By1_translate_y);
    CDI_DOUBLE(By1_translate_z);
    CDI_DOUBLE(Bz1_translate_x);
    CDI_DOUBLE(Bz1_translate_y);
    CDI_DOUBLE(Bz1_translate_z);
    CDI_DOUBLE(Bx2_translate_x);
    CDI_DOUBLE(Bx2_translate_y);
    CDI_DOUBLE(Bx2_translate_z);
    CDI_DOUBLE(By2_translate_x);
    CDI_DOUBLE(By2_translate_y);
    CDI_DOUBLE(By2_translate_z);
    CDI_DOUBLE(Bz2_translate_x);
    CDI_DOUBLE(Bz2_translate_y);
    CDI_DOUBLE(Bz2_translate_z);
    CDI_DOUBLE(MR_slice_thickness);
    CDI_DOUBLE(B_slice_thickness);
    CDI_TEXT(MRx_slice_plane);
    CDI_TEXT(MRy_slice_plane);
    CDI_TEXT(MRz_slice_plane);
    CDI_TEXT(Bx1_slice_plane);
    CDI_TEXT(By1_slice_plane);
    CDI_TEXT(Bz1_slice_plane);
    CDI_TEXT(Bx2_slice_plane);
    CDI_TEXT(By2_slice_plane);
    CDI_TEXT(Bz2_slice_plane);
    CDI_TEXT(patient_direction);
    CDI_TEXT(patient_position);
    CDI_TEXT(processing_task);
    CDI_INT(R1);
    CDI_INT(R2);
    CDI_INT(TG);
    CDI_INT(AX);
    CDI_DOUBLE(scan_time);
    CDI_FLAG(distortion_correct);
    CDI_INT(unwrap_dimension);
    CDI_INT(derivative_template);
    CDI_FIELD(distortion_data_center, Kind::ThreeIntegers);
    CDI_INT(distortion_data_nslice);
    CDI_FLAG(vtk_output);
    CDI_FLAG(bin_output);
    CDI_DOUBLE(window_factor);
    CDI_TEXT(startBx);
    CDI_TEXT(endBx);
    CDI_TEXT(startBy);
    CDI_TEXT(endBy);
    CDI_TEXT(startBz);
    CDI_TEXT(endBz);
    CDI_TEXT(filter_type);
    CDI_INT(filter_size);
    CDI_DOUBLE(filter_option1);
    CDI_DOUBLE(filter_option2);
    CDI_INT(dHx1dx_sign);
    CDI_INT(dHx1dy_sign);
    CDI_INT(dHx1dz_sign);
    CDI_INT(dHy1dx_sign);
    CDI_INT(dHy1dy_sign);
    CDI_INT(dHy1dz_sign);
    CDI_INT(dHz1dx_sign);
    CDI_INT(dHz1dy_sign);
    CDI_INT(dHz1dz_sign);
    CDI_INT(dHx2dx_sign);
    CDI_INT(dHx2dy_sign);
    CDI_INT(dHx2dz_sign);
    CDI_INT(dHy2dx_sign);
    CDI_INT(dHy2dy_sign);
    CDI_INT(dHy2dz_sign);
    CDI_INT(dHz2dx_sign);
    CDI_INT(dHz2dy_sign);
    CDI_INT(dHz2dz_sign);
    CDI_FLAG(process01);
    CDI_FLAG(process02);
    CDI_FLAG(process03);
    CDI_FLAG(process04);
    CDI_FLAG(process05);
    CDI_FLAG(process06);
    CDI_FLAG(process07);
    CDI_FLAG(process08);
    CDI_FLAG(process09);
    CDI_FLAG(process10);
    CDI_FLAG(process11);
    CDI_FLAG(process12);
    CDI_FLAG(process13);
    CDI_FLAG(process14);
    CDI_FLAG(process15);
    CDI_FLAG(process16);
    CDI_FILENAME(Bx1_ismrmrd_group);
    CDI_FILENAME(By1_ismrmrd_group);
    CDI_FILENAME(Bz1_ismrmrd_group);
    CDI_TEXT(ismrmrd_cycle_index);
    CDI_FILENAME(Bx1_magnitude);
    CDI_FILENAME(Bx1_phase);
    CDI_FILENAME(Bx2_magnitude);
    CDI_FILENAME(Bx2_phase);
    CDI_FILENAME(By1_magnitude);
    CDI_FILENAME(By1_phase);
    CDI_FILENAME(By2_magnitude);
    CDI_FILENAME(By2_phase);
    CDI_FILENAME(Bz1_magnitude);
    CDI_FILENAME(Bz1_phase);
    CDI_FILENAME(Bz2_magnitude);
    CDI_FILENAME(Bz2_phase);
    CDI_FILENAME(Bx1_real);
    CDI_FILENAME(Bx1_imaginary);
    CDI_FILENAME(Bx2_real);
    CDI_FILENAME(Bx2_imaginary);
    CDI_FILENAME(By1_real);
    CDI_FILENAME(By1_imaginary);
    CDI_FILENAME(By2_real);
    CDI_FILENAME(By2_imaginary);
    CDI_FILENAME(Bz1_real);
    CDI_FILENAME(Bz1_imaginary);
    CDI_FILENAME(Bz2_real);
    CDI_FILENAME(Bz2_imaginary);
    CDI_TEXT(image_phase_unit);
#undef CDI_FILENAME
#undef CDI_FLAG
#undef CDI_DOUBLE
#undef CDI_INT
#undef CDI_TEXT
#undef CDI_FIELD

    int line = 1;
    std::size_t counted = 0;                 // characters of text whose line ends are in line
    std::map<std::string, std::size_t> seen; // key -> its entry in keysRead
    bool afterUnknown = false;
    // Where the last value ended: a token that starts right there is the rest of
    // that value's word ("ll" of "message_level all"), not meant as a key.
    std::size_t valueEnd = std::string::npos;
    std::string token;
    while (in >> std::ws && !in.eof()) {
        const auto at = static_cast<std::size_t>(in.tellg());
        line += static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                                            text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        counted = at;
        if (!(in >> token))
            break;
        if (token == "#") {
            // A comment runs to the end of its line, however long it is.
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            afterUnknown = false;
            continue;
        }
        const auto field = fields.find(token);
        if (field != fields.end()) {
            // Where its value starts: past a line end, it comes from a later line.
            const std::streamoff afterKey = in.tellg();
            if (afterKey >= 0 && field->second.kind != Kind::Line) {
                std::size_t start = static_cast<std::size_t>(afterKey);
                int lineEnds = 0;
                for (; start < text.size() && std::isspace(static_cast<unsigned char>(text[start]));
                     ++start)
                    lineEnds += text[start] == '\n' ? 1 : 0;
                if (lineEnds > 0 && start < text.size()) {
                    std::size_t end = start;
                    while (end < text.size() &&
                           !std::isspace(static_cast<unsigned char>(text[end])))
                        ++end;
                    constexpr std::size_t Shown = 64;
                    laterLineValues.push_back({token, line, line + lineEnds,
                                               text.substr(start, std::min(end - start, Shown))});
                }
            }
            ReadValue(in, field->first, field->second, tooLongFileNames);
            const std::streamoff end = in.tellg();
            valueEnd = end < 0 ? std::string::npos : static_cast<std::size_t>(end);
            afterUnknown = false;
            const auto known = seen.find(token);
            if (known == seen.end()) {
                seen.emplace(token, keysRead.size());
                keysRead.push_back({token, line, std::string(), false});
            } else {
                repeatedKeys.push_back({token, keysRead[known->second].line, line});
                keysRead[known->second].line = line;
            }
            continue;
        }
        // Any other token is ignored; one that looks like a key is noted, and the
        // token after it is taken for its value.
        if (LooksLikeKey(token) && !afterUnknown && at != valueEnd) {
            // A file of garbage must not take long: the search for the nearest key
            // is made for the first few words of a sensible length only.
            const bool suggest =
                unknownKeys.size() < SuggestedUnknownKeys && token.size() <= LongestSuggested;
            unknownKeys.push_back({line, token, suggest ? NearestKey(token, fields) : ""});
            afterUnknown = true;
        } else {
            afterUnknown = false;
        }
    }
    for (KeyRead& key : keysRead)
        key.value = FieldText(fields.at(key.key), key.number);
}

bool cdiVariables::GivesFieldOfViewY() const
{
    if (B_FOV_y != 0.0)
        return true;
    for (const KeyRead& key : keysRead)
        if (key.key == "B_FOV_y")
            return true;
    return false;
}

double cdiVariables::FieldOfViewY() const
{
    return GivesFieldOfViewY() ? B_FOV_y : B_FOV;
}

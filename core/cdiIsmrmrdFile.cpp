// ISMRMRD datasets: read-only through HDF5, written through the ISMRMRD library.
#include "cdiIsmrmrdFile.h"

#include <hdf5.h>
#include <ismrmrd/dataset.h>
#include <ismrmrd/ismrmrd.h>
#include <ismrmrd/xml.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "cdiMemory.h"
#include "cdiReadoutOversampling.h"

namespace {

// The 8 bytes every HDF5 file's superblock starts with.
constexpr unsigned char Hdf5Signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
// HDF5 allows the superblock at byte 0 and, after a user block, at 512, 1024, 2048, ...
constexpr long long FirstUserBlock = 512;
// Lines read from the file per HDF5 read: heads alone, and heads with samples.
constexpr hsize_t HeadsPerRead = 4096;
constexpr hsize_t LinesPerRead = 64;
// The longest XML header read: ISMRMRD's are a few kilobytes.
constexpr hsize_t MaxXmlBytes = hsize_t{16} << 20;
// Names listed when a group is not there.
constexpr int GroupsListed = 8;

// HDF5 closes what is still open when the program ends; a file whose writes failed
// (a full disk, a file size limit) cannot be closed, and that last close crashes
// HDF5 1.10. Every file this program opens is closed by its own code, so HDF5's
// handler at exit is not needed: it is left out, before the library starts.
const bool NoHdf5AtExit = H5dont_atexit() >= 0;

// Why a write through ISMRMRD failed, in one line: the system's reason when HDF5's
// stack in the message names one ("No space left on device", "File too large"),
// else the message's first line.
std::string WriteFailure(const char* what, const char* message)
{
    const std::string text = message ? message : "";
    const std::string mark = "error message = '";
    const std::size_t at = text.find(mark);
    std::string reason;
    if (at != std::string::npos) {
        const std::size_t end = text.find('\'', at + mark.size());
        reason =
            text.substr(at + mark.size(), end == std::string::npos ? end : end - at - mark.size());
    } else {
        reason = text.substr(0, text.find('\n'));
    }
    return std::string(what) + " (" + reason + ")";
}

// ISMRMRD's library reports through a handler that prints by default; its C++ calls
// also throw, which is what the writer uses.
void IgnoreIsmrmrdError(const char*, int, const char*, int, const char*) {}

// Keeps HDF5's and ISMRMRD's own error printing off. HDF5's setting belongs to the
// calling thread.
void Quiet()
{
    static_cast<void>(NoHdf5AtExit);
    static std::once_flag once;
    std::call_once(once, [] { ISMRMRD::ismrmrd_set_error_handler(&IgnoreIsmrmrdError); });
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

// The most specific description on the calling thread's HDF5 error stack (where the
// problem arose, such as "truncated file: eof = 1000, ..."); the stack is cleared.
std::string Hdf5Reason()
{
    std::string reason;
    H5Ewalk2(
        H5E_DEFAULT, H5E_WALK_UPWARD,
        [](unsigned n, const H5E_error2_t* entry, void* data) -> herr_t {
            auto* text = static_cast<std::string*>(data);
            if (n == 0 && entry && entry->desc)
                *text = entry->desc;
            return 0;
        },
        &reason);
    H5Eclear2(H5E_DEFAULT);
    // Messages may carry a line end (HDF5's times do).
    reason.erase(std::remove(reason.begin(), reason.end(), '\n'), reason.end());
    return reason.empty() ? "no reason given" : reason;
}

// An HDF5 identifier closed with its own close function when it goes.
class Handle {
  public:
    Handle() = default;
    Handle(hid_t identifier, herr_t (*closer)(hid_t)) : id(identifier), close(closer) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&& other) noexcept
    {
        Reset();
        id = other.id;
        close = other.close;
        other.id = H5I_INVALID_HID;
        return *this;
    }
    bool Valid() const { return id >= 0; }
    hid_t Get() const { return id; }

  private:
    void Reset()
    {
        if (id >= 0 && close)
            close(id);
        id = H5I_INVALID_HID;
    }
    hid_t id = H5I_INVALID_HID;
    herr_t (*close)(hid_t) = nullptr;
};

// The heads of a line as this program reads them from the file's compound type;
// HDF5 matches the members by name and leaves the others out.
struct RawCounters {
    std::uint16_t line, partition, average, slice, contrast, phase, repetition, set, segment;
};
struct RawHead {
    std::uint64_t flags;
    std::uint16_t samples, channels, discardPre, discardPost, centre, space;
    float dwell;
    RawCounters idx;
};
struct RawHeadOnly {
    RawHead head;
};
struct RawLine {
    RawHead head;
    hvl_t data;
};

hid_t HeadType()
{
    const hid_t counters = H5Tcreate(H5T_COMPOUND, sizeof(RawCounters));
    const struct {
        const char* name;
        std::size_t offset;
    } fields[] = {{"kspace_encode_step_1", offsetof(RawCounters, line)},
                  {"kspace_encode_step_2", offsetof(RawCounters, partition)},
                  {"average", offsetof(RawCounters, average)},
                  {"slice", offsetof(RawCounters, slice)},
                  {"contrast", offsetof(RawCounters, contrast)},
                  {"phase", offsetof(RawCounters, phase)},
                  {"repetition", offsetof(RawCounters, repetition)},
                  {"set", offsetof(RawCounters, set)},
                  {"segment", offsetof(RawCounters, segment)}};
    for (const auto& field : fields)
        H5Tinsert(counters, field.name, field.offset, H5T_NATIVE_UINT16);
    const hid_t head = H5Tcreate(H5T_COMPOUND, sizeof(RawHead));
    H5Tinsert(head, "flags", offsetof(RawHead, flags), H5T_NATIVE_UINT64);
    H5Tinsert(head, "number_of_samples", offsetof(RawHead, samples), H5T_NATIVE_UINT16);
    H5Tinsert(head, "active_channels", offsetof(RawHead, channels), H5T_NATIVE_UINT16);
    H5Tinsert(head, "discard_pre", offsetof(RawHead, discardPre), H5T_NATIVE_UINT16);
    H5Tinsert(head, "discard_post", offsetof(RawHead, discardPost), H5T_NATIVE_UINT16);
    H5Tinsert(head, "center_sample", offsetof(RawHead, centre), H5T_NATIVE_UINT16);
    H5Tinsert(head, "encoding_space_ref", offsetof(RawHead, space), H5T_NATIVE_UINT16);
    H5Tinsert(head, "sample_time_us", offsetof(RawHead, dwell), H5T_NATIVE_FLOAT);
    H5Tinsert(head, "idx", offsetof(RawHead, idx), counters);
    H5Tclose(counters);
    return head;
}

Handle HeadOnlyType()
{
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(RawHeadOnly));
    const hid_t head = HeadType();
    H5Tinsert(type, "head", offsetof(RawHeadOnly, head), head);
    H5Tclose(head);
    return Handle(type, H5Tclose);
}

Handle LineType()
{
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(RawLine));
    const hid_t head = HeadType();
    const hid_t data = H5Tvlen_create(H5T_NATIVE_FLOAT);
    H5Tinsert(type, "head", offsetof(RawLine, head), head);
    H5Tinsert(type, "data", offsetof(RawLine, data), data);
    H5Tclose(head);
    H5Tclose(data);
    return Handle(type, H5Tclose);
}

cdiIsmrmrdLine FromRaw(const RawHead& raw)
{
    cdiIsmrmrdLine line;
    line.flags = raw.flags;
    line.samples = raw.samples;
    line.channels = raw.channels;
    line.discardPre = raw.discardPre;
    line.discardPost = raw.discardPost;
    line.centreSample = raw.centre;
    line.encodingSpace = raw.space;
    line.sampleTimeUs = raw.dwell;
    line.line = raw.idx.line;
    line.partition = raw.idx.partition;
    line.slice = raw.idx.slice;
    line.Counter(cdiCycleIndex::Set) = raw.idx.set;
    line.Counter(cdiCycleIndex::Repetition) = raw.idx.repetition;
    line.Counter(cdiCycleIndex::Contrast) = raw.idx.contrast;
    line.Counter(cdiCycleIndex::Phase) = raw.idx.phase;
    line.Counter(cdiCycleIndex::Average) = raw.idx.average;
    line.Counter(cdiCycleIndex::Segment) = raw.idx.segment;
    return line;
}

// Lines that carry no image data of the encoding: navigators, phase correction,
// dummy scans and the like, and parallel-imaging calibration lines not meant for the
// image. They are left out like the noise lines.
bool IsOtherLine(const cdiIsmrmrdLine& line)
{
    static const int flags[] = {20, 23, 24, 26, 27, 28, 29, 30, 31};
    if (line.encodingSpace != 0)
        return true;
    return std::any_of(std::begin(flags), std::end(flags), [&](int f) { return line.Flag(f); });
}

// Whether a link of this name leads from location to an object, component by component.
bool PathExists(hid_t location, const std::string& path)
{
    std::string prefix;
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        prefix += (prefix.empty() ? "" : "/") + part;
        if (H5Lexists(location, prefix.c_str(), H5P_DEFAULT) <= 0)
            return false;
    }
    return !prefix.empty();
}

// The first component of path (from location) that is a link to another file, as
// "'Bx' is a link to the file 'other.h5'"; empty when there is none. Data read
// through such a link would not be the file that the run hashes and records.
std::string ExternalLink(hid_t location, const std::string& path)
{
    std::string prefix;
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        prefix += (prefix.empty() ? "" : "/") + part;
        H5L_info_t info{};
        if (H5Lexists(location, prefix.c_str(), H5P_DEFAULT) <= 0 ||
            H5Lget_info(location, prefix.c_str(), &info, H5P_DEFAULT) < 0) {
            H5Eclear2(H5E_DEFAULT);
            return std::string();
        }
        if (info.type != H5L_TYPE_EXTERNAL)
            continue;
        std::string target = "another file";
        std::vector<char> value(info.u.val_size + 1, '\0');
        const char* file = nullptr;
        const char* object = nullptr;
        unsigned flags = 0;
        if (H5Lget_val(location, prefix.c_str(), value.data(), value.size(), H5P_DEFAULT) >= 0 &&
            H5Lunpack_elink_val(value.data(), info.u.val_size, &flags, &file, &object) >= 0 && file)
            target = "the file '" + std::string(file) + "'";
        H5Eclear2(H5E_DEFAULT);
        return "'" + prefix + "' is a link to " + target;
    }
    return std::string();
}

// The first element among ISMRMRD's 16-bit ones (matrix sizes, encoding limits,
// receiver channels) whose whole-number text lies outside 0 ... 65535, as
// "'x' as 65536"; empty when there is none.
std::string OutOf16Bits(const std::string& xml)
{
    static const char* const names[] = {
        "x", "y", "z", "minimum", "maximum", "center", "receiverChannels"};
    for (const char* name : names) {
        const std::string open = "<" + std::string(name) + ">";
        for (std::size_t at = xml.find(open); at != std::string::npos;
             at = xml.find(open, at + 1)) {
            std::size_t start = at + open.size();
            while (start < xml.size() && std::isspace(static_cast<unsigned char>(xml[start])))
                ++start;
            std::size_t end = start;
            if (end < xml.size() && (xml[end] == '-' || xml[end] == '+'))
                ++end;
            while (end < xml.size() && std::isdigit(static_cast<unsigned char>(xml[end])))
                ++end;
            const std::string number = xml.substr(start, end - start);
            if (number.empty() || number == "-" || number == "+")
                continue;
            const bool negative = number[0] == '-';
            const std::string digits = number.substr(number[0] == '-' || number[0] == '+');
            const std::size_t first = digits.find_first_not_of('0');
            const std::string significant =
                first == std::string::npos ? std::string() : digits.substr(first);
            const bool large =
                significant.size() > 5 || (!significant.empty() && std::stol(significant) > 65535);
            if (large || (negative && !significant.empty()))
                return "'" + std::string(name) + "' as " + number;
        }
    }
    return std::string();
}

// The names at the top of a file, for the message about a group that is not there.
std::string TopNames(hid_t file)
{
    std::vector<std::string> names;
    H5Literate(
        file, H5_INDEX_NAME, H5_ITER_INC, nullptr,
        [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
            auto* list = static_cast<std::vector<std::string>*>(data);
            list->push_back(name);
            return list->size() >= static_cast<std::size_t>(GroupsListed) ? 1 : 0;
        },
        &names);
    H5Eclear2(H5E_DEFAULT);
    if (names.empty())
        return "nothing";
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text + (names.size() >= static_cast<std::size_t>(GroupsListed) ? ", ..." : "");
}

// The dataset's group opened read-only, with its lines.
struct OpenDataset {
    Handle file;
    Handle group;
    Handle lines; // the 'data' dataset
    hsize_t count = 0;
    std::string xml;
};

bool Open(const std::string& path, const std::string& groupName, OpenDataset& open,
          std::string& why)
{
    std::error_code fsError;
    if (!std::filesystem::is_regular_file(path, fsError)) {
        why = "it is missing or no regular file";
        return false;
    }
    const Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    // Raw data are only read: no lock is needed, and network file systems that lock
    // nothing can be read as well.
    H5Pset_file_locking(access.Get(), false, true);
    open.file = Handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, access.Get()), H5Fclose);
    if (!open.file.Valid()) {
        why = "HDF5 cannot open it (" + Hdf5Reason() + ")";
        return false;
    }
    const std::string link = ExternalLink(open.file.Get(), groupName + "/data");
    if (!link.empty()) {
        why = link + ", which is not read: the raw data must be in the file itself";
        return false;
    }
    if (!PathExists(open.file.Get(), groupName) ||
        H5Oexists_by_name(open.file.Get(), groupName.c_str(), H5P_DEFAULT) <= 0) {
        H5Eclear2(H5E_DEFAULT);
        why = "there is no group '" + groupName +
              "' in it (it holds: " + TopNames(open.file.Get()) + ")";
        return false;
    }
    open.group = Handle(H5Gopen2(open.file.Get(), groupName.c_str(), H5P_DEFAULT), H5Gclose);
    if (!open.group.Valid()) {
        why = "its '" + groupName + "' is no group (" + Hdf5Reason() + ")";
        return false;
    }

    // The XML header: one text, of variable or fixed length.
    if (H5Lexists(open.group.Get(), "xml", H5P_DEFAULT) <= 0) {
        H5Eclear2(H5E_DEFAULT);
        why = "the group '" + groupName + "' has no XML header";
        return false;
    }
    const Handle xml(H5Dopen2(open.group.Get(), "xml", H5P_DEFAULT), H5Dclose);
    const Handle xmlType(xml.Valid() ? H5Dget_type(xml.Get()) : H5I_INVALID_HID, H5Tclose);
    const Handle xmlSpace(xml.Valid() ? H5Dget_space(xml.Get()) : H5I_INVALID_HID, H5Sclose);
    if (!xmlType.Valid() || !xmlSpace.Valid() || H5Tget_class(xmlType.Get()) != H5T_STRING ||
        H5Sget_simple_extent_npoints(xmlSpace.Get()) != 1) {
        H5Eclear2(H5E_DEFAULT);
        why = "its XML header is not one text";
        return false;
    }
    const Handle textType(H5Tcopy(H5T_C_S1), H5Tclose);
    // ASCII or UTF-8, as the file has it: HDF5 converts between neither.
    H5Tset_cset(textType.Get(), H5Tget_cset(xmlType.Get()));
    // A header is kilobytes; one far larger (a huge comment) would take memory many
    // times its size as text and as a parsed document.
    const bool variable = H5Tis_variable_str(xmlType.Get()) > 0;
    if (variable)
        H5Tset_size(textType.Get(), H5T_VARIABLE);
    // (HDF5 1.10 measures a variable text only in a simple dataspace, not a scalar one:
    // such a text is measured once read, before it is copied and parsed.)
    hsize_t xmlBytes = variable ? 0 : H5Tget_size(xmlType.Get());
    if (variable && H5Sget_simple_extent_type(xmlSpace.Get()) == H5S_SIMPLE &&
        H5Dvlen_get_buf_size(xml.Get(), textType.Get(), xmlSpace.Get(), &xmlBytes) < 0)
        H5Eclear2(H5E_DEFAULT);
    const auto tooLong = [&why](std::size_t bytes) {
        if (bytes <= MaxXmlBytes)
            return false;
        why = "its XML header is " + std::to_string(bytes) + " bytes long, far more than " +
              "any header (at most " + std::to_string(MaxXmlBytes >> 20) + " MiB are read)";
        return true;
    };
    if (tooLong(static_cast<std::size_t>(xmlBytes)))
        return false;
    if (variable) {
        char* text = nullptr;
        if (H5Dread(xml.Get(), textType.Get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, &text) < 0) {
            why = "its XML header cannot be read (" + Hdf5Reason() + ")";
            return false;
        }
        const bool kept = !tooLong(text ? std::strlen(text) : 0);
        if (kept)
            open.xml = text ? text : "";
        H5Dvlen_reclaim(textType.Get(), xmlSpace.Get(), H5P_DEFAULT, &text);
        if (!kept)
            return false;
    } else {
        const std::size_t size = H5Tget_size(xmlType.Get());
        std::vector<char> text(size + 1, '\0');
        H5Tset_size(textType.Get(), size + 1);
        if (H5Dread(xml.Get(), textType.Get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, text.data()) < 0) {
            why = "its XML header cannot be read (" + Hdf5Reason() + ")";
            return false;
        }
        open.xml = text.data();
    }

    if (H5Lexists(open.group.Get(), "data", H5P_DEFAULT) <= 0) {
        H5Eclear2(H5E_DEFAULT);
        why = "the group '" + groupName + "' holds no lines";
        return false;
    }
    open.lines = Handle(H5Dopen2(open.group.Get(), "data", H5P_DEFAULT), H5Dclose);
    const Handle space(open.lines.Valid() ? H5Dget_space(open.lines.Get()) : H5I_INVALID_HID,
                       H5Sclose);
    if (!space.Valid() || H5Sget_simple_extent_ndims(space.Get()) != 1) {
        H5Eclear2(H5E_DEFAULT);
        why = "its lines are not a list of acquisitions";
        return false;
    }
    // Nor may its samples lie in other files: external storage, or a virtual dataset.
    const Handle creation(H5Dget_create_plist(open.lines.Get()), H5Pclose);
    if (creation.Valid() && (H5Pget_external_count(creation.Get()) > 0 ||
                             H5Pget_layout(creation.Get()) == H5D_VIRTUAL)) {
        H5Eclear2(H5E_DEFAULT);
        why = "its lines are stored in other files, which are not read: the raw data must be "
              "in the file itself";
        return false;
    }
    // A compression that this HDF5 has no filter for (a plugin) fails every read.
    const int filters = creation.Valid() ? H5Pget_nfilters(creation.Get()) : 0;
    for (int f = 0; f < filters; ++f) {
        unsigned flags = 0;
        std::size_t elements = 0;
        char name[64] = {};
        const H5Z_filter_t filter = H5Pget_filter2(creation.Get(), static_cast<unsigned>(f), &flags,
                                                   &elements, nullptr, sizeof name, name, nullptr);
        if (filter >= 0 && H5Zfilter_avail(filter) <= 0) {
            H5Eclear2(H5E_DEFAULT);
            why = "its lines are compressed with the HDF5 filter " + std::to_string(filter) +
                  (name[0] ? " (" + std::string(name) + ")" : std::string()) +
                  ", which this program's HDF5 does not have";
            return false;
        }
    }
    H5Eclear2(H5E_DEFAULT);
    H5Sget_simple_extent_dims(space.Get(), &open.count, nullptr);
    if (open.count == 0) {
        why = "the group '" + groupName + "' holds no lines";
        return false;
    }
    return true;
}

// Reads lines first to first + count - 1 of the dataset with the memory type given.
bool ReadBlock(const OpenDataset& open, hid_t type, hsize_t first, hsize_t count, void* buffer,
               Handle& memorySpace, std::string& why)
{
    const Handle fileSpace(H5Dget_space(open.lines.Get()), H5Sclose);
    memorySpace = Handle(H5Screate_simple(1, &count, nullptr), H5Sclose);
    if (!fileSpace.Valid() || !memorySpace.Valid() ||
        H5Sselect_hyperslab(fileSpace.Get(), H5S_SELECT_SET, &first, nullptr, &count, nullptr) <
            0 ||
        H5Dread(open.lines.Get(), type, memorySpace.Get(), fileSpace.Get(), H5P_DEFAULT, buffer) <
            0) {
        why = "its lines cannot be read (" + Hdf5Reason() + ")";
        return false;
    }
    return true;
}

bool ReadHeads(const OpenDataset& open, std::vector<cdiIsmrmrdLine>& heads, std::string& why)
{
    // A dataset may declare far more lines than it holds (a resizable one, its
    // chunks unwritten): their heads, and the keys they are sorted by, must fit.
    const std::uint64_t bytes =
        open.count > std::numeric_limits<std::uint64_t>::max() / 128
            ? std::numeric_limits<std::uint64_t>::max()
            : static_cast<std::uint64_t>(open.count) *
                  (sizeof(cdiIsmrmrdLine) + sizeof(std::pair<long long, std::size_t>));
    std::string memory;
    if (!cdiMemory::Fits(bytes, memory)) {
        why = "it declares " + std::to_string(open.count) + " lines, too many to survey: " + memory;
        return false;
    }
    const Handle type = HeadOnlyType();
    heads.clear();
    heads.reserve(static_cast<std::size_t>(open.count));
    std::vector<RawHeadOnly> block;
    for (hsize_t first = 0; first < open.count; first += HeadsPerRead) {
        const hsize_t count = std::min(HeadsPerRead, open.count - first);
        block.assign(static_cast<std::size_t>(count), RawHeadOnly{});
        Handle memorySpace;
        if (!ReadBlock(open, type.Get(), first, count, block.data(), memorySpace, why))
            return false;
        for (const RawHeadOnly& raw : block)
            heads.push_back(FromRaw(raw.head));
    }
    return true;
}

// "1 coil", "4 coils".
std::string Count(long long n, const char* thing)
{
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string Describe(const cdiIsmrmrdLine& line, cdiCycleIndex cycles)
{
    return "slice " + std::to_string(line.slice) + ", " + cdiCycleIndexName(cycles) + " " +
           std::to_string(line.Counter(cycles)) + ", line " + std::to_string(line.line);
}

// Where a line goes: slice, then cycle, then line, as one number for sorting.
long long Key(const cdiIsmrmrdLine& line, cdiCycleIndex cycles, int ny)
{
    return (static_cast<long long>(line.slice) * 2 + line.Counter(cycles)) * ny + line.line;
}

} // namespace

bool cdiParseCycleIndex(const std::string& text, cdiCycleIndex& index)
{
    for (int i = 0; i < 6; ++i)
        if (text == cdiCycleIndexName(static_cast<cdiCycleIndex>(i))) {
            index = static_cast<cdiCycleIndex>(i);
            return true;
        }
    return false;
}

const char* cdiCycleIndexName(cdiCycleIndex index)
{
    switch (index) {
    case cdiCycleIndex::Repetition:
        return "repetition";
    case cdiCycleIndex::Contrast:
        return "contrast";
    case cdiCycleIndex::Phase:
        return "phase";
    case cdiCycleIndex::Average:
        return "average";
    case cdiCycleIndex::Segment:
        return "segment";
    default:
        return "set";
    }
}

struct cdiIsmrmrdFile::Writer {
    std::unique_ptr<ISMRMRD::Dataset> dataset;
};

cdiIsmrmrdFile::cdiIsmrmrdFile() = default;
cdiIsmrmrdFile::~cdiIsmrmrdFile()
{
    Close();
}

bool cdiIsmrmrdFile::Fail(const std::string& why)
{
    error = why;
    return false;
}

bool cdiIsmrmrdFile::IsHdf5(const std::string& path)
{
    std::error_code fsError;
    if (!std::filesystem::is_regular_file(path, fsError))
        return false;
    const auto size = std::filesystem::file_size(path, fsError);
    if (fsError)
        return false;
    std::ifstream in(path, std::ios::binary);
    for (long long offset = 0; offset + 8 <= static_cast<long long>(size);
         offset = offset == 0 ? FirstUserBlock : offset * 2) {
        unsigned char bytes[8] = {};
        if (!in.seekg(offset) || !in.read(reinterpret_cast<char*>(bytes), sizeof bytes))
            return false;
        if (std::memcmp(bytes, Hdf5Signature, sizeof bytes) == 0)
            return true;
    }
    return false;
}

std::string cdiIsmrmrdFile::Xml(const cdiIsmrmrdHeader& header)
{
    ISMRMRD::IsmrmrdHeader h;
    h.experimentalConditions.H1resonanceFrequency_Hz = static_cast<long>(header.resonanceHz);
    if (header.fieldStrengthT > 0.0 || header.receiverChannels > 0) {
        ISMRMRD::AcquisitionSystemInformation system;
        if (header.fieldStrengthT > 0.0)
            system.systemFieldStrength_T = static_cast<float>(header.fieldStrengthT);
        if (header.receiverChannels > 0)
            system.receiverChannels = static_cast<unsigned short>(header.receiverChannels);
        h.acquisitionSystemInformation = system;
    }
    ISMRMRD::Encoding e;
    const auto size = [](int n) { return static_cast<unsigned short>(n); };
    e.encodedSpace.matrixSize =
        ISMRMRD::MatrixSize(size(header.encodedNx), size(header.encodedNy), size(header.encodedNz));
    e.encodedSpace.fieldOfView_mm = {static_cast<float>(header.encodedFovMm[0]),
                                     static_cast<float>(header.encodedFovMm[1]),
                                     static_cast<float>(header.encodedFovMm[2])};
    e.reconSpace.matrixSize =
        ISMRMRD::MatrixSize(size(header.reconNx), size(header.reconNy), size(header.reconNz));
    e.reconSpace.fieldOfView_mm = {static_cast<float>(header.reconFovMm[0]),
                                   static_cast<float>(header.reconFovMm[1]),
                                   static_cast<float>(header.reconFovMm[2])};
    e.encodingLimits.kspace_encoding_step_1 =
        ISMRMRD::Limit(0, size(std::max(0, header.encodedNy - 1)), size(header.encodedNy / 2));
    if (header.sliceLimit > 0)
        e.encodingLimits.slice = ISMRMRD::Limit(0, size(header.sliceLimit - 1), 0);
    if (header.cycleLimit > 0) {
        const ISMRMRD::Limit cycles(0, size(header.cycleLimit - 1), 0);
        switch (header.cycleIndex) {
        case cdiCycleIndex::Repetition:
            e.encodingLimits.repetition = cycles;
            break;
        case cdiCycleIndex::Contrast:
            e.encodingLimits.contrast = cycles;
            break;
        case cdiCycleIndex::Phase:
            e.encodingLimits.phase = cycles;
            break;
        case cdiCycleIndex::Average:
            e.encodingLimits.average = cycles;
            break;
        case cdiCycleIndex::Segment:
            e.encodingLimits.segment = cycles;
            break;
        default:
            e.encodingLimits.set = cycles;
        }
    }
    e.trajectory = ISMRMRD::TrajectoryType::CARTESIAN;
    h.encoding.push_back(e);
    if (!header.userDoubles.empty() || !header.userStrings.empty()) {
        ISMRMRD::UserParameters user;
        for (const auto& p : header.userDoubles)
            user.userParameterDouble.push_back({p.first, p.second});
        for (const auto& p : header.userStrings)
            user.userParameterString.push_back({p.first, p.second});
        h.userParameters = user;
    }
    std::ostringstream text;
    ISMRMRD::serialize(h, text);
    return text.str();
}

bool cdiIsmrmrdFile::ParseXml(const std::string& xml, cdiCycleIndex cycles,
                              cdiIsmrmrdHeader& header, std::string& why)
{
    // ISMRMRD keeps sizes and limits in 16 bits and wraps larger ones (65536 reads
    // as 0): those are found in the text, with the value the header gives.
    const std::string wrapped = OutOf16Bits(xml);
    if (!wrapped.empty()) {
        why = "its XML header gives " + wrapped + ", but ISMRMRD holds 0 to 65535 there";
        return false;
    }
    ISMRMRD::IsmrmrdHeader h;
    try {
        ISMRMRD::deserialize(xml.c_str(), h);
    } catch (const std::exception& failure) {
        why = std::string("its XML header cannot be read (") + failure.what() + ")";
        why.erase(std::remove(why.begin(), why.end(), '\n'), why.end());
        return false;
    }
    if (h.encoding.empty()) {
        why = "its XML header has no encoding";
        return false;
    }
    const ISMRMRD::Encoding& e = h.encoding[0];
    header = cdiIsmrmrdHeader();
    header.encodings = static_cast<int>(h.encoding.size());
    header.encodedNx = e.encodedSpace.matrixSize.x;
    header.encodedNy = e.encodedSpace.matrixSize.y;
    header.encodedNz = e.encodedSpace.matrixSize.z;
    header.reconNx = e.reconSpace.matrixSize.x;
    header.reconNy = e.reconSpace.matrixSize.y;
    header.reconNz = e.reconSpace.matrixSize.z;
    const ISMRMRD::FieldOfView_mm& ef = e.encodedSpace.fieldOfView_mm;
    const ISMRMRD::FieldOfView_mm& rf = e.reconSpace.fieldOfView_mm;
    const double encodedFov[3] = {ef.x, ef.y, ef.z}, reconFov[3] = {rf.x, rf.y, rf.z};
    std::copy(encodedFov, encodedFov + 3, header.encodedFovMm);
    std::copy(reconFov, reconFov + 3, header.reconFovMm);
    header.cartesian = e.trajectory == ISMRMRD::TrajectoryType::CARTESIAN;
    header.cycleIndex = cycles;
    const ISMRMRD::EncodingLimits& limits = e.encodingLimits;
    if (limits.slice)
        header.sliceLimit = limits.slice->maximum + 1;
    const ISMRMRD::Optional<ISMRMRD::Limit>* cycleLimit = &limits.set;
    switch (cycles) {
    case cdiCycleIndex::Repetition:
        cycleLimit = &limits.repetition;
        break;
    case cdiCycleIndex::Contrast:
        cycleLimit = &limits.contrast;
        break;
    case cdiCycleIndex::Phase:
        cycleLimit = &limits.phase;
        break;
    case cdiCycleIndex::Average:
        cycleLimit = &limits.average;
        break;
    case cdiCycleIndex::Segment:
        cycleLimit = &limits.segment;
        break;
    default:
        break;
    }
    if (*cycleLimit)
        header.cycleLimit = (*cycleLimit)->maximum + 1;
    header.resonanceHz = h.experimentalConditions.H1resonanceFrequency_Hz;
    if (h.acquisitionSystemInformation) {
        if (h.acquisitionSystemInformation->receiverChannels)
            header.receiverChannels = *h.acquisitionSystemInformation->receiverChannels;
        if (h.acquisitionSystemInformation->systemFieldStrength_T)
            header.fieldStrengthT = *h.acquisitionSystemInformation->systemFieldStrength_T;
    }
    if (h.userParameters) {
        for (const auto& p : h.userParameters->userParameterDouble)
            header.userDoubles.emplace_back(p.name, p.value);
        for (const auto& p : h.userParameters->userParameterString)
            header.userStrings.emplace_back(p.name, p.value);
    }
    return true;
}

bool cdiIsmrmrdFile::Survey(const std::string& path, const std::string& group, cdiCycleIndex cycles,
                            cdiIsmrmrdSurvey& survey)
{
    Quiet();
    survey = cdiIsmrmrdSurvey();
    OpenDataset open;
    std::string why;
    if (!Open(path, group, open, why) || !ParseXml(open.xml, cycles, survey.header, why))
        return Fail(why);
    const cdiIsmrmrdHeader& h = survey.header;
    const std::string name = cdiCycleIndexName(cycles);
    if (!h.cartesian)
        return Fail("its trajectory is not Cartesian");
    if (h.encodedNz != 1 || h.reconNz != 1)
        return Fail("it is encoded in 3-D (matrix size z " + std::to_string(h.encodedNz) +
                    "); only 2-D slices can be read");
    if (h.encodedNy != h.reconNy)
        return Fail("its encoded space has " + std::to_string(h.encodedNy) +
                    " phase-encoding lines, its reconstructed space " + std::to_string(h.reconNy) +
                    "; only the readout may be oversampled");
    cdiReadoutOversampling oversampling;
    if (!oversampling.SetSize(h.encodedNx, h.reconNx, why))
        return Fail("its encoded and reconstructed matrices do not fit: " + why);
    if (h.cycleLimit > 2)
        return Fail("its header gives " + std::to_string(h.cycleLimit) + " values of the " + name +
                    " counter (0 to " + std::to_string(h.cycleLimit - 1) +
                    "), but a CDI dataset has 2 phase cycles");

    std::vector<cdiIsmrmrdLine> heads;
    if (!ReadHeads(open, heads, why))
        return Fail(why);

    // Every line, in file order: the coils, the samples and the counters.
    survey.nx = h.reconNx;
    survey.ny = h.encodedNy;
    int slices = h.sliceLimit;
    int maxSlice = -1, maxCycle = -1;
    int maxCounter[6] = {-1, -1, -1, -1, -1, -1};
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const cdiIsmrmrdLine& line = heads[i];
        const std::string where = "line " + std::to_string(i + 1) + " of the file";
        if (line.channels < 1)
            return Fail(where + " has no coil");
        if (survey.coils == 0)
            survey.coils = line.channels;
        else if (line.channels != survey.coils)
            return Fail(where + " has " + Count(line.channels, "coil") +
                        ", but the lines before it have " + std::to_string(survey.coils));
        if (line.Flag(cdiIsmrmrdLine::NoiseMeasurement)) {
            ++survey.noiseLines;
            survey.noiseSamples += line.samples;
            continue;
        }
        if (IsOtherLine(line)) {
            ++survey.otherLines;
            continue;
        }
        if (line.discardPre + line.discardPost > line.samples)
            return Fail(where + " discards " + std::to_string(line.discardPre) + " + " +
                        std::to_string(line.discardPost) + " of its " +
                        Count(line.samples, "sample"));
        if (line.samples - line.discardPre - line.discardPost != h.encodedNx)
            return Fail(where + " has " +
                        std::to_string(line.samples - line.discardPre - line.discardPost) +
                        " samples, but the encoded matrix has " + std::to_string(h.encodedNx));
        if (line.Flag(cdiIsmrmrdLine::Reverse))
            return Fail(where + " is read out in reverse (as in EPI), which is not supported");
        if (line.partition != 0)
            return Fail(where + " has kspace_encode_step_2 " + std::to_string(line.partition) +
                        "; only 2-D slices can be read");
        if (line.line >= survey.ny)
            return Fail(where + " has kspace_encode_step_1 " + std::to_string(line.line) +
                        ", outside the " + Count(survey.ny, "line") + " of the encoding");
        if (h.sliceLimit > 0 && line.slice >= h.sliceLimit)
            return Fail(where + " has slice " + std::to_string(line.slice) +
                        ", outside the header's limit of " + Count(h.sliceLimit, "slice"));
        if (line.Counter(cycles) >= 2)
            return Fail(where + " has " + name + " " + std::to_string(line.Counter(cycles)) +
                        ", but a CDI dataset has 2 phase cycles (" + name + " 0 and 1)");
        maxSlice = std::max(maxSlice, line.slice);
        maxCycle = std::max(maxCycle, line.Counter(cycles));
        for (int c = 0; c < 6; ++c)
            maxCounter[c] = std::max(maxCounter[c], line.counters[c]);
        ++survey.lines;
    }
    // The coils' noise covariance needs at least as many samples as there are coils,
    // else it is singular and the coils cannot be combined.
    if (survey.noiseLines > 0 && survey.noiseSamples < survey.coils)
        return Fail("its noise lines hold " + Count(survey.noiseSamples, "sample") +
                    " per coil, fewer than its " + Count(survey.coils, "coil") +
                    ": their noise covariance cannot be estimated");
    if (survey.lines == 0)
        return Fail("it holds no image lines (" + std::to_string(survey.noiseLines) +
                    " noise lines, " + std::to_string(survey.otherLines) + " others)");
    if (maxCycle < 1 || h.cycleLimit == 1) {
        // Another counter may carry them.
        std::string hint;
        for (int c = 0; c < 6 && hint.empty(); ++c)
            if (maxCounter[c] == 1) {
                const char* other = cdiCycleIndexName(static_cast<cdiCycleIndex>(c));
                hint = "; their " + std::string(other) +
                       " counter has the values 0 and 1 (ismrmrd_cycle_index " + other + ")";
            }
        return Fail("its lines have only " + name + " 0, but a CDI dataset has 2 phase cycles (" +
                    name + " 0 and 1)" + hint);
    }
    if (slices == 0)
        slices = maxSlice + 1;
    survey.nz = slices;

    // Every line once: sorted by where they go, duplicates and gaps show.
    std::vector<std::pair<long long, std::size_t>> keys;
    keys.reserve(static_cast<std::size_t>(survey.lines));
    for (std::size_t i = 0; i < heads.size(); ++i)
        if (!heads[i].Flag(cdiIsmrmrdLine::NoiseMeasurement) && !IsOtherLine(heads[i]))
            keys.emplace_back(Key(heads[i], cycles, survey.ny), i);
    std::sort(keys.begin(), keys.end());
    for (std::size_t k = 1; k < keys.size(); ++k)
        if (keys[k].first == keys[k - 1].first)
            return Fail("lines " + std::to_string(keys[k - 1].second + 1) + " and " +
                        std::to_string(keys[k].second + 1) + " of the file are the same line (" +
                        Describe(heads[keys[k].second], cycles) + ")");
    const long long expected = 2LL * survey.ny * survey.nz;
    if (static_cast<long long>(keys.size()) < expected) {
        // The first key with no line.
        long long first = 0;
        for (const auto& key : keys) {
            if (key.first != first)
                break;
            ++first;
        }
        cdiIsmrmrdLine missing;
        missing.line = static_cast<int>(first % survey.ny);
        missing.Counter(cycles) = static_cast<int>((first / survey.ny) % 2);
        missing.slice = static_cast<int>(first / survey.ny / 2);
        return Fail(std::to_string(expected - static_cast<long long>(keys.size())) + " of " +
                    std::to_string(expected) +
                    " lines are missing, the first: " + Describe(missing, cycles));
    }
    return true;
}

bool cdiIsmrmrdFile::Read(const std::string& path, const std::string& group, cdiCycleIndex cycles,
                          cdiCoilKSpace& kspace, cdiIsmrmrdSurvey& survey)
{
    if (!Survey(path, group, cycles, survey))
        return false;
    OpenDataset open;
    std::string why;
    if (!Open(path, group, open, why))
        return Fail(why);
    cdiReadoutOversampling oversampling;
    if (!oversampling.SetSize(survey.header.encodedNx, survey.header.reconNx, why))
        return Fail(why);
    const int nx = survey.nx, ny = survey.ny, coils = survey.coils;
    kspace.Resize(nx, ny, survey.nz, coils);
    kspace.noiseLines = static_cast<int>(survey.noiseLines);
    kspace.noiseSamples = survey.noiseSamples;
    kspace.noise.assign(static_cast<std::size_t>(coils) * survey.noiseSamples, {});

    const Handle type = LineType();
    std::vector<RawLine> block;
    std::vector<std::complex<double>> resampled(static_cast<std::size_t>(nx));
    long long noiseAt = 0, placed = 0;
    for (hsize_t first = 0; first < open.count; first += LinesPerRead) {
        const hsize_t count = std::min(LinesPerRead, open.count - first);
        block.assign(static_cast<std::size_t>(count), RawLine{});
        Handle memorySpace;
        if (!ReadBlock(open, type.Get(), first, count, block.data(), memorySpace, why))
            return Fail(why);
        // The samples HDF5 allocated are given back however this block ends.
        struct Reclaim {
            hid_t type, space;
            std::vector<RawLine>& lines;
            ~Reclaim() { H5Dvlen_reclaim(type, space, H5P_DEFAULT, lines.data()); }
        } reclaim{type.Get(), memorySpace.Get(), block};
        for (hsize_t b = 0; b < count; ++b) {
            const cdiIsmrmrdLine line = FromRaw(block[b].head);
            const std::string where = "line " + std::to_string(first + b + 1) + " of the file";
            // The file may have changed since the survey: every line is checked again.
            const bool noise = line.Flag(cdiIsmrmrdLine::NoiseMeasurement);
            if (line.channels != coils)
                return Fail(where + " has " + Count(line.channels, "coil") + ", but " +
                            std::to_string(coils) + " were counted");
            if (block[b].data.len != 2 * static_cast<std::size_t>(line.samples) * coils ||
                (line.samples > 0 && !block[b].data.p))
                return Fail(where + " holds " + std::to_string(block[b].data.len) +
                            " values, but its heads say " + std::to_string(line.samples) +
                            " samples of " + Count(coils, "coil"));
            const auto* values = static_cast<const std::complex<float>*>(block[b].data.p);
            // A sample that is no number would spread through the transform and the
            // coil combination into every voxel of its slice, unseen.
            const auto* numbers = static_cast<const float*>(block[b].data.p);
            const float* end = numbers + block[b].data.len;
            const float* bad =
                noise || !IsOtherLine(line)
                    ? std::find_if(numbers, end, [](float v) { return !std::isfinite(v); })
                    : end;
            if (bad != end)
                return Fail(
                    where +
                    (noise ? std::string(", a noise line,") : " (" + Describe(line, cycles) + ")") +
                    " holds a sample that is not a finite number (" +
                    (std::isnan(*bad) ? "NaN" : "infinite") + ")");
            if (noise) {
                if (noiseAt + line.samples > survey.noiseSamples)
                    return Fail("the noise lines changed while they were read");
                for (int c = 0; c < coils; ++c)
                    std::copy(values + static_cast<std::size_t>(c) * line.samples,
                              values + static_cast<std::size_t>(c + 1) * line.samples,
                              kspace.noise.begin() +
                                  static_cast<std::ptrdiff_t>(c * survey.noiseSamples + noiseAt));
                noiseAt += line.samples;
                continue;
            }
            if (IsOtherLine(line))
                continue;
            const int cycle = line.Counter(cycles);
            if (line.samples - line.discardPre - line.discardPost != survey.header.encodedNx ||
                line.line >= ny || line.slice >= survey.nz || cycle > 1 || line.partition != 0)
                return Fail(where + " changed while the file was read");
            const int jy = Mirrored(line.line, ny);
            for (int c = 0; c < coils; ++c) {
                oversampling.Remove(values + static_cast<std::size_t>(c) * line.samples +
                                        line.discardPre,
                                    resampled.data());
                std::complex<float>* row =
                    kspace.Slice(cycle, c, line.slice) + static_cast<std::size_t>(jy) * nx;
                for (int kx = 0; kx < nx; ++kx) {
                    const int jx = Mirrored(kx, nx);
                    row[jx] = std::complex<float>(resampled[static_cast<std::size_t>(kx)] *
                                                  static_cast<double>(Sign(jx, jy, nx, ny)));
                }
            }
            ++placed;
        }
    }
    if (placed != survey.lines || noiseAt != survey.noiseSamples)
        return Fail("the file changed while it was read");
    return true;
}

bool cdiIsmrmrdFile::Create(const std::string& path, const std::string& group)
{
    Quiet();
    Close();
    error.clear();
    std::error_code fsError;
    const bool exists = std::filesystem::exists(path, fsError);
    const auto size = exists ? std::filesystem::file_size(path, fsError) : 0;
    if (!exists || size == 0) {
        const Handle file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT),
                          H5Fclose);
        if (!file.Valid())
            return Fail("HDF5 cannot create it (" + Hdf5Reason() + ")");
    } else if (!IsHdf5(path)) {
        return Fail("it is no HDF5 file");
    }
    try {
        auto opened = std::make_unique<Writer>();
        opened->dataset = std::make_unique<ISMRMRD::Dataset>(path.c_str(), group.c_str(), true);
        writer = std::move(opened);
    } catch (const std::exception& failure) {
        return Fail(WriteFailure("ISMRMRD cannot write it", failure.what()));
    }
    return true;
}

bool cdiIsmrmrdFile::WriteHeader(const cdiIsmrmrdHeader& header)
{
    return WriteXml(Xml(header));
}

bool cdiIsmrmrdFile::WriteXml(const std::string& xml)
{
    if (!writer)
        return Fail("no dataset is open for writing");
    try {
        writer->dataset->writeHeader(xml);
    } catch (const std::exception& failure) {
        return Fail(WriteFailure("the XML header cannot be written", failure.what()));
    }
    return true;
}

bool cdiIsmrmrdFile::AppendLine(const cdiIsmrmrdLine& head, const std::complex<float>* samples)
{
    if (!writer)
        return Fail("no dataset is open for writing");
    try {
        ISMRMRD::Acquisition acquisition;
        acquisition.resize(static_cast<std::uint16_t>(head.samples),
                           static_cast<std::uint16_t>(head.channels));
        for (int n = 1; n <= 64; ++n)
            if (head.Flag(n))
                acquisition.setFlag(static_cast<std::uint64_t>(n));
        acquisition.discard_pre() = static_cast<std::uint16_t>(head.discardPre);
        acquisition.discard_post() = static_cast<std::uint16_t>(head.discardPost);
        acquisition.center_sample() = static_cast<std::uint16_t>(head.centreSample);
        acquisition.encoding_space_ref() = static_cast<std::uint16_t>(head.encodingSpace);
        // The library's heads are packed: its float fields (the sample time) sit on
        // addresses a float reference may not have, so they are left as they start.
        for (int c = 0; c < head.channels; ++c)
            acquisition.setChannelActive(static_cast<std::uint16_t>(c));
        ISMRMRD::EncodingCounters& idx = acquisition.idx();
        const auto counter = [](int v) { return static_cast<std::uint16_t>(v); };
        idx.kspace_encode_step_1 = counter(head.line);
        idx.kspace_encode_step_2 = counter(head.partition);
        idx.slice = counter(head.slice);
        idx.set = counter(head.Counter(cdiCycleIndex::Set));
        idx.repetition = counter(head.Counter(cdiCycleIndex::Repetition));
        idx.contrast = counter(head.Counter(cdiCycleIndex::Contrast));
        idx.phase = counter(head.Counter(cdiCycleIndex::Phase));
        idx.average = counter(head.Counter(cdiCycleIndex::Average));
        idx.segment = counter(head.Counter(cdiCycleIndex::Segment));
        const std::size_t values = static_cast<std::size_t>(head.samples) * head.channels;
        std::copy(samples, samples + values, acquisition.getDataPtr());
        writer->dataset->appendAcquisition(acquisition);
    } catch (const std::exception& failure) {
        return Fail(WriteFailure("a line cannot be written", failure.what()));
    }
    return true;
}

bool cdiIsmrmrdFile::WriteKSpace(const cdiIsmrmrdHeader& header, const cdiCoilKSpace& kspace,
                                 const cdiIsmrmrdLineOrder& order,
                                 const std::function<bool()>& stop)
{
    const int nx = kspace.nx, ny = kspace.ny, nz = kspace.nz, coils = kspace.coils;
    if (header.encodedNx != nx || header.reconNx != nx || header.encodedNy != ny ||
        header.reconNy != ny || coils < 1)
        return Fail("the header's sizes are not those of the k-space");
    if (!WriteHeader(header))
        return false;
    std::vector<std::complex<float>> samples;
    // Noise lines of nx samples each (the last one shorter when they do not divide).
    for (long long first = 0; first < kspace.noiseSamples; first += nx) {
        const int length = static_cast<int>(std::min<long long>(nx, kspace.noiseSamples - first));
        samples.resize(static_cast<std::size_t>(length) * coils);
        for (int c = 0; c < coils; ++c)
            std::copy(kspace.Noise(c) + first, kspace.Noise(c) + first + length,
                      samples.begin() + static_cast<std::ptrdiff_t>(c) * length);
        cdiIsmrmrdLine line;
        line.SetFlag(cdiIsmrmrdLine::NoiseMeasurement);
        line.samples = length;
        line.channels = coils;
        if (!AppendLine(line, samples.data()))
            return false;
    }
    samples.resize(static_cast<std::size_t>(nx) * coils);
    const int half = (nz + 1) / 2;
    for (int p = 0; p < nz; ++p) {
        // Acquired slice p: interleaved, the even positions come first.
        const int z = order.interleavedSlices ? (p < half ? 2 * p : 2 * (p - half) + 1) : p;
        if (stop && stop())
            return Fail("stopped");
        for (int c = 0; c < 2; ++c) {
            const int cycle = (order.alternateCycles && p % 2 == 1) ? 1 - c : c;
            for (int e1 = 0; e1 < ny; ++e1) {
                const int jy = Mirrored(e1, ny);
                for (int coil = 0; coil < coils; ++coil) {
                    const std::complex<float>* row =
                        kspace.Slice(cycle, coil, z) + static_cast<std::size_t>(jy) * nx;
                    for (int kx = 0; kx < nx; ++kx) {
                        const int jx = Mirrored(kx, nx);
                        samples[static_cast<std::size_t>(coil) * nx + kx] =
                            row[jx] * Sign(jx, jy, nx, ny);
                    }
                }
                cdiIsmrmrdLine line;
                line.samples = nx;
                line.channels = coils;
                line.centreSample = nx / 2;
                line.line = e1;
                line.slice = z;
                line.Counter(header.cycleIndex) = cycle;
                if (e1 == 0)
                    line.SetFlag(cdiIsmrmrdLine::FirstInSlice);
                if (e1 == ny - 1)
                    line.SetFlag(cdiIsmrmrdLine::LastInSlice);
                if (p == nz - 1 && c == 1 && e1 == ny - 1)
                    line.SetFlag(cdiIsmrmrdLine::LastInMeasurement);
                if (!AppendLine(line, samples.data()))
                    return false;
            }
        }
    }
    return true;
}

bool cdiIsmrmrdFile::Close()
{
    if (!writer)
        return error.empty();
    try {
        writer.reset();
    } catch (const std::exception& failure) {
        writer.reset();
        return Fail(WriteFailure("the file cannot be closed", failure.what()));
    }
    return error.empty();
}

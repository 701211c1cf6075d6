// The HDF5 layer of the ISMRMRD reader: files opened read-only, XML text and line heads.
#include "cdiIsmrmrdHdf5.h"

#include <ismrmrd/ismrmrd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "cdiIsmrmrdFile.h"
#include "cdiMemory.h"

namespace {

// The longest XML header read: ISMRMRD's are a few kilobytes.
constexpr hsize_t MaxXmlBytes = hsize_t{16} << 20;
// Copies of the XML text held at once while it is read and parsed: HDF5's heap, its
// conversion buffer and the text it returns, the copy kept and the parser's.
constexpr std::uint64_t XmlCopies = 5;
// The largest chunk whose stored bytes are read to learn the lines' lengths.
constexpr hsize_t MaxStoredChunkBytes = hsize_t{64} << 20;

// HDF5 closes what is still open when the program ends; a file whose writes failed
// (a full disk, a file size limit) cannot be closed, and that last close crashes
// HDF5 1.10. Every file this program opens is closed by its own code, so HDF5's
// handler at exit is not needed: it is left out, before the library starts.
const bool NoHdf5AtExit = H5dont_atexit() >= 0;

// HDF5 converts every line it writes or reads through a buffer of 1 MiB that it takes,
// zero-fills and gives back each time. Its free lists keep blocks for reuse only up to
// 1 MiB per list by default, so each line's write mapped fresh memory and faulted it in
// (46 times the time of a whole phantom's file under AddressSanitizer). Keeping up to
// 4 MiB per list of blocks lets HDF5 reuse it; the other limits are HDF5's defaults
// (-1 would mean none).
constexpr int RegularLimits[2] = {1 << 20, 64 << 10};
constexpr int ArrayLimits[2] = {4 << 20, 256 << 10};
constexpr int BlockLimits[2] = {16 << 20, 4 << 20};

// ISMRMRD's library reports through a handler that prints by default; its C++ calls
// also throw, which is what the writer uses.
void IgnoreIsmrmrdError(const char*, int, const char*, int, const char*) {}

} // namespace

namespace cdiIsmrmrdHdf5 {

// Keeps HDF5's and ISMRMRD's own error printing off. HDF5's setting belongs to the
// calling thread.
void Quiet()
{
    static_cast<void>(NoHdf5AtExit);
    static std::once_flag once;
    std::call_once(once, [] {
        ISMRMRD::ismrmrd_set_error_handler(&IgnoreIsmrmrdError);
        H5set_free_list_limits(RegularLimits[0], RegularLimits[1], ArrayLimits[0], ArrayLimits[1],
                               BlockLimits[0], BlockLimits[1]);
    });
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

std::size_t StoredVlenBytes(const OpenDataset& open)
{
    const Handle creation(H5Fget_create_plist(open.file.Get()), H5Pclose);
    std::size_t addressBytes = 0, sizeBytes = 0;
    if (!creation.Valid() || H5Pget_sizes(creation.Get(), &addressBytes, &sizeBytes) < 0) {
        H5Eclear2(H5E_DEFAULT);
        return 0;
    }
    return 4 + addressBytes + 4;
}

std::uint32_t StoredVlenLength(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool ForStoredBytes(const OpenDataset& open, hid_t dataset, std::size_t elementSize,
                    const std::function<void(hsize_t, const unsigned char*, hsize_t)>& each)
{
    const Handle space(H5Dget_space(dataset), H5Sclose);
    const Handle creation(H5Dget_create_plist(dataset), H5Pclose);
    const hssize_t points = space.Valid() ? H5Sget_simple_extent_npoints(space.Get()) : -1;
    const H5D_layout_t layout = creation.Valid() ? H5Pget_layout(creation.Get()) : H5D_LAYOUT_ERROR;
    bool read = points >= 0 && elementSize > 0;
    const hsize_t count = read ? static_cast<hsize_t>(points) : 0;
    if (read && layout == H5D_CONTIGUOUS) {
        // One run of bytes in the file, read in blocks.
        const haddr_t offset = H5Dget_offset(dataset);
        read = offset != HADDR_UNDEF && H5Dget_storage_size(dataset) == count * elementSize;
        std::ifstream in(open.path, std::ios::binary);
        std::vector<unsigned char> bytes;
        for (hsize_t first = 0; read && first < count; first += HeadsPerRead) {
            const hsize_t elements = std::min(HeadsPerRead, count - first);
            bytes.resize(static_cast<std::size_t>(elements * elementSize));
            read = static_cast<bool>(
                in.seekg(static_cast<std::streamoff>(offset + first * elementSize)) &&
                in.read(reinterpret_cast<char*>(bytes.data()),
                        static_cast<std::streamsize>(bytes.size())));
            if (read)
                each(first, bytes.data(), elements);
        }
    } else if (read && layout == H5D_CHUNKED) {
        // Chunk by chunk, as stored (compressed chunks would need their filters); each
        // looked up by where it starts, those never written passed over.
        hsize_t chunk = 0;
        read = H5Sget_simple_extent_ndims(space.Get()) == 1 &&
               H5Pget_chunk(creation.Get(), 1, &chunk) == 1 && chunk > 0 &&
               chunk * elementSize <= MaxStoredChunkBytes && H5Pget_nfilters(creation.Get()) == 0;
        std::vector<unsigned char> bytes(read ? static_cast<std::size_t>(chunk * elementSize) : 0);
        for (hsize_t start = 0; read && start < count; start += chunk) {
            hsize_t size = 0;
            haddr_t address = HADDR_UNDEF;
            unsigned filters = 0;
            read = H5Dget_chunk_info_by_coord(dataset, &start, &filters, &address, &size) >= 0;
            if (!read || address == HADDR_UNDEF)
                continue;
            std::uint32_t skipped = 0;
            read = size == bytes.size() &&
                   H5Dread_chunk(dataset, H5P_DEFAULT, &start, &skipped, bytes.data()) >= 0;
            if (read)
                each(start, bytes.data(), std::min(chunk, count - start));
        }
    } else {
        read = false;
    }
    H5Eclear2(H5E_DEFAULT);
    return read;
}

bool Open(const std::string& path, const std::string& groupName, OpenDataset& open,
          std::string& why)
{
    std::error_code fsError;
    if (!std::filesystem::is_regular_file(path, fsError)) {
        why = "it is missing or no regular file";
        return false;
    }
    open.path = path;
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
    // HDF5 measures a variable text only by reading all of it: its length is read from
    // the bytes stored for it instead. Where those cannot be read, the text is at most
    // as long as the file (the heap holding it is never compressed).
    hsize_t xmlBytes = variable ? 0 : H5Tget_size(xmlType.Get());
    const bool measured =
        !variable || ForStoredBytes(open, xml.Get(), StoredVlenBytes(open),
                                    [&xmlBytes](hsize_t, const unsigned char* bytes, hsize_t) {
                                        xmlBytes = StoredVlenLength(bytes);
                                    });
    const auto tooLong = [&why](std::size_t bytes) {
        if (bytes <= MaxXmlBytes)
            return false;
        why = "its XML header is " + std::to_string(bytes) + " bytes long, far more than " +
              "any header (at most " + std::to_string(MaxXmlBytes >> 20) + " MiB are read)";
        return true;
    };
    if (measured && tooLong(static_cast<std::size_t>(xmlBytes)))
        return false;
    const std::uintmax_t fileBytes = measured ? 0 : std::filesystem::file_size(path, fsError);
    const std::uint64_t readBytes = XmlCopies * (measured  ? static_cast<std::uint64_t>(xmlBytes)
                                                 : fsError ? 0
                                                           : static_cast<std::uint64_t>(fileBytes));
    std::string memory;
    if (!cdiMemory::Fits(readBytes, memory)) {
        why = measured ? "its XML header of " + std::to_string(xmlBytes) +
                             " bytes cannot be read: " + memory
                       : "the length of its XML header is not known before it is read, and "
                         "one as long as the file cannot be read: " +
                             memory;
        return false;
    }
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

    // The lengths of the samples, from the stored lines: the file's compound type with
    // its variable-length members as stored (of the size of a pointer pair, hvl_t, where
    // addresses take 8 bytes; otherwise its layout is not the stored one).
    const Handle fileType(H5Dget_type(open.lines.Get()), H5Tclose);
    const int member = fileType.Valid() ? H5Tget_member_index(fileType.Get(), "data") : -1;
    const Handle dataType(member >= 0
                              ? H5Tget_member_type(fileType.Get(), static_cast<unsigned>(member))
                              : H5I_INVALID_HID,
                          H5Tclose);
    H5Eclear2(H5E_DEFAULT);
    if (!dataType.Valid() || H5Tget_class(dataType.Get()) != H5T_VLEN ||
        StoredVlenBytes(open) != sizeof(hvl_t))
        return true;
    const std::size_t at = H5Tget_member_offset(fileType.Get(), static_cast<unsigned>(member));
    const std::size_t size = H5Tget_size(fileType.Get());
    // Where the reading stops part way (a compressed chunk), the lengths read are kept.
    if (at + sizeof(hvl_t) <= size)
        ForStoredBytes(open, open.lines.Get(), size,
                       [&](hsize_t first, const unsigned char* stored, hsize_t elements) {
                           for (hsize_t e = 0; e < elements && first + e < heads.size(); ++e)
                               heads[first + e].storedValues =
                                   StoredVlenLength(stored + e * size + at);
                       });
    return true;
}

} // namespace cdiIsmrmrdHdf5

using namespace cdiIsmrmrdHdf5;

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

// The HDF5 layer of the ISMRMRD reader: a dataset's group opened read-only, its XML text
// and its lines' heads and samples read by HDF5 itself. Used by the cdiIsmrmrd* files of
// core only (it needs HDF5's own header).
#pragma once

#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cdiIsmrmrdSurvey.h"

namespace cdiIsmrmrdHdf5 {

// The 8 bytes every HDF5 file's superblock starts with.
constexpr unsigned char Hdf5Signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
// HDF5 allows the superblock at byte 0 and, after a user block, at 512, 1024, 2048, ...
constexpr long long FirstUserBlock = 512;
// Lines read from the file per HDF5 read: heads alone, and heads with samples.
constexpr hsize_t HeadsPerRead = 4096;
constexpr hsize_t LinesPerRead = 64;
// Names listed when a group is not there.
constexpr int GroupsListed = 8;

// Keeps HDF5's and ISMRMRD's own error printing off. HDF5's setting belongs to the
// calling thread.
void Quiet();

// The most specific description on the calling thread's HDF5 error stack (where the
// problem arose, such as "truncated file: eof = 1000, ..."); the stack is cleared.
std::string Hdf5Reason();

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

// The memory types of a line's heads, and of its heads with its samples.
hid_t HeadType();
Handle HeadOnlyType();
Handle LineType();
cdiIsmrmrdLine FromRaw(const RawHead& raw);

// Whether a link of this name leads from location to an object, component by component.
bool PathExists(hid_t location, const std::string& path);
// The names at the top of a file, for the message about a group that is not there.
std::string TopNames(hid_t file);

// The dataset's group opened read-only, with its lines.
struct OpenDataset {
    std::string path;
    Handle file;
    Handle group;
    Handle lines; // the 'data' dataset
    hsize_t count = 0;
    std::string xml;
};

// Opens the group of the file read-only, with its XML text and its lines; false with
// the reason.
bool Open(const std::string& path, const std::string& groupName, OpenDataset& open,
          std::string& why);
// Reads lines first to first + count - 1 of the dataset with the memory type given.
bool ReadBlock(const OpenDataset& open, hid_t type, hsize_t first, hsize_t count, void* buffer,
               Handle& memorySpace, std::string& why);
// Calls each(first, bytes, elements) with the bytes of a one-dimensional dataset's
// elements as the file stores them (no conversion), elementSize bytes each, in file
// order; chunks never written are passed over. False when they cannot be read so, or
// when what is stored does not have that size: compressed chunks, chunks above 64 MiB,
// data kept in the dataset's own header. Nothing is thrown.
bool ForStoredBytes(const OpenDataset& open, hid_t dataset, std::size_t elementSize,
                    const std::function<void(hsize_t, const unsigned char*, hsize_t)>& each);
// The bytes a variable-length member takes in the file: its length (4 bytes,
// little-endian) and its place in the file's heap (an address and a 4-byte index).
std::size_t StoredVlenBytes(const OpenDataset& open);
// The 4-byte length at the start of a stored variable-length member.
std::uint32_t StoredVlenLength(const unsigned char* bytes);
// The heads of every line, in file order, with the number of values stored for each
// line's samples where ForStoredBytes can tell it (not reading the samples).
bool ReadHeads(const OpenDataset& open, std::vector<cdiIsmrmrdLine>& heads, std::string& why);

} // namespace cdiIsmrmrdHdf5

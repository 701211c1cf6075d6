// Reads a scanner raw k-space file (P-file) of one CDI acquisition into four volumes.
#pragma once

#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <string>

#include "cdiPFileLayout.h"
#include "cdiScalarDataset.h"

// The file holds 2 * nz frames of the layout in cdiPFileLayout. The file is read
// in blocks of whole views of about BlockBytes, in file order.
class cdiSha256;

class cdiPFileReader {
  public:
    static constexpr int DefaultHeaderSize = cdiPFileLayout::DefaultHeaderSize;
    static constexpr long long BlockBytes = 1 << 20;

    cdiPFileReader() = default;

    // Returns false (and logs an "ERROR: " line) for invalid sizes, which are not stored.
    bool SetSize(int nx, int ny, int nz);
    void SetPFilename(const char* name);
    void SetCDIType(const char* text);
    void SetRFChopping(bool on) { rfChopping = on; }
    void SetSortSlices(bool on) { sortSlices = on; }
    void SetAlternateSlices(bool on) { alternateSlices = on; }
    void SetByteSwap(bool on) { byteSwap = on; }
    void SetHeaderSize(int bytes) { headerSize = bytes; }
    // With a digest set, a read feeds it every byte of the file from its start to
    // its end, as it reads them (header, views, and whatever follows the last
    // view), so that the file is hashed in the same pass. Null: no digest.
    void SetDigest(cdiSha256* digest_) { digest = digest_; }
    // Asked between blocks; when it returns true the read ends there, as a short
    // file would, and the digest is left incomplete.
    void SetStopCheck(std::function<bool()> stop_) { stop = std::move(stop_); }

    static short ByteSwap(short v) { return cdiPFileLayout::ByteSwap(v); }

    // Reads both phase cycles into real 1, imaginary 1, real 2, imaginary 2 and
    // returns the number of 16-bit values read from the file (4 * nx * ny * nz when
    // complete, 0 when the file cannot be opened). A short file ends the read: a view
    // held only in part gets zeros past the file's end, later views keep their values.
    int ReadData(cdiScalarDataset& real1, cdiScalarDataset& imag1, cdiScalarDataset& real2,
                 cdiScalarDataset& imag2);
    // Reads a file with one frame per slice and no phase cycles. A short file ends
    // the read at the last whole value it holds; later values keep theirs.
    int ReadData(cdiScalarDataset& real, cdiScalarDataset& imag);

    // The same reads from an open stream positioned at the start of the file (the
    // file name is then not used).
    int ReadData(std::istream& in, cdiScalarDataset& real1, cdiScalarDataset& imag1,
                 cdiScalarDataset& real2, cdiScalarDataset& imag2);
    int ReadData(std::istream& in, cdiScalarDataset& real, cdiScalarDataset& imag);

    // Reorders the slices of a volume from acquisition order to spatial order.
    void SortSlices(cdiScalarDataset& volume);
    // Spatial position of acquired slice p in an interleaved acquisition of nz slices.
    static int SlicePosition(int p, int nz_) { return cdiPFileLayout::SlicePosition(p, nz_); }

    // Byte offset of view y of acquired slice p, phase cycle c.
    long long ViewOffset(int p, int c, int y) const;

    const std::string& GetCDIType() const { return cdiType; }

  private:
    // Logs an "ERROR: " line and returns false when no valid size is set, the header
    // size is negative or a volume is smaller than the reader's sizes.
    bool CanRead(std::initializer_list<const cdiScalarDataset*> volumes) const;
    cdiPFileLayout Layout() const { return cdiPFileLayout(nx, ny, headerSize); }

    int nx = 0;
    int ny = 0;
    int nz = 0;
    std::string filename;
    std::string cdiType;
    bool rfChopping = true;
    bool sortSlices = false;
    bool alternateSlices = false;
    bool byteSwap = false;
    int headerSize = DefaultHeaderSize;
    int frameBytes = 0;
    cdiSha256* digest = nullptr;
    std::function<bool()> stop;
};

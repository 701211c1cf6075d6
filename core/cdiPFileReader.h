// Reads a scanner raw k-space file (P-file) of one CDI acquisition into four volumes.
#pragma once

#include <initializer_list>
#include <string>

#include "cdiScalarDataset.h"

// File layout, after headerSize bytes of header: 2 * nz frames; frame 2p + c holds
// acquired slice p of phase cycle c. A frame is ny + 1 views of nx complex samples
// (the first view is skipped); a sample is two signed 16-bit integers, real then
// imaginary, little-endian unless byte swapping is on.
class cdiPFileReader {
  public:
    static constexpr int DefaultHeaderSize = 39984;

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

    static short ByteSwap(short v);

    // Reads both phase cycles into real 1, imaginary 1, real 2, imaginary 2 and
    // returns the number of 16-bit values read from the file (4 * nx * ny * nz when
    // complete, 0 when the file cannot be opened). A short file ends the read: a view
    // held only in part gets zeros past the file's end, later views keep their values.
    int ReadData(cdiScalarDataset& real1, cdiScalarDataset& imag1, cdiScalarDataset& real2,
                 cdiScalarDataset& imag2);
    // Reads a file with one frame per slice and no phase cycles.
    int ReadData(cdiScalarDataset& real, cdiScalarDataset& imag);

    // Reorders the slices of a volume from acquisition order to spatial order.
    void SortSlices(cdiScalarDataset& volume);
    // Spatial position of acquired slice p in an interleaved acquisition of nz slices.
    static int SlicePosition(int p, int nz);

    // Byte offset of view y of acquired slice p, phase cycle c.
    long long ViewOffset(int p, int c, int y) const;

    const std::string& GetCDIType() const { return cdiType; }

  private:
    // Logs an "ERROR: " line and returns false when no valid size is set, the header
    // size is negative or a volume is smaller than the reader's sizes.
    bool CanRead(std::initializer_list<const cdiScalarDataset*> volumes) const;
    // Byte offset of view y (0 = the first view after the skipped one) of a frame.
    long long FrameViewOffset(long long frame, int y) const;
    // The 16-bit value stored at bytes, in the file's byte order.
    short DecodeValue(const unsigned char* bytes) const;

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
};

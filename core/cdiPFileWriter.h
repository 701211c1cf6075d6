// Writes a scanner raw k-space file (P-file) of one CDI acquisition from four volumes.
#pragma once

#include <initializer_list>
#include <iosfwd>
#include <string>

#include "cdiPFileLayout.h"
#include "cdiScalarDataset.h"

// The inverse of cdiPFileReader: a file written with some flags and read back with
// the same flags gives the volumes back. It holds 2 * nz frames of the layout in
// cdiPFileLayout, written in blocks of whole views of about BlockBytes.
class cdiPFileWriter {
  public:
    static constexpr long long BlockBytes = 1 << 20;

    cdiPFileWriter() = default;

    // Returns false (and logs an "ERROR: " line) for invalid sizes, which are not stored.
    bool SetSize(int nx, int ny, int nz);
    void SetPFilename(const char* name);
    // The flags have the reader's meaning: the file is written so that a reader given
    // the same flags restores the volumes.
    void SetRFChopping(bool on) { rfChopping = on; }
    // Slices are stored in interleaved acquisition order.
    void SetSortSlices(bool on) { sortSlices = on; }
    // The two phase cycles of every odd acquired slice are exchanged in the file.
    void SetAlternateSlices(bool on) { alternateSlices = on; }
    // 16-bit values are stored big-endian.
    void SetByteSwap(bool on) { byteSwap = on; }
    void SetHeaderSize(int bytes) { headerSize = bytes; }
    // Every header byte is this byte; the reader never looks at them.
    void SetHeaderFill(char byte) { headerFill = byte; }
    // Both parts of every sample of the skipped first view of each frame.
    void SetSkippedViewValue(short value) { skippedViewValue = value; }

    // Writes real 1, imaginary 1, real 2 and imaginary 2 (phase cycles 1 and 2).
    // Each voxel is rounded to the nearest integer (halves away from zero) and stored
    // as a 16-bit value; a voxel that would not read back (not finite, or outside
    // the 16-bit range after the RF-chopping sign) is refused with an "ERROR: " line
    // before anything is written. Returns the number of 16-bit values written:
    // 4 * nx * ny * nz on success, 0 when the file cannot be created or the volumes
    // are refused, fewer when a write fails. The file is written under a temporary
    // name and renamed over the old one only when complete, so a failed write
    // leaves whatever file had the name before as it was.
    int WriteData(const cdiScalarDataset& real1, const cdiScalarDataset& imag1,
                  const cdiScalarDataset& real2, const cdiScalarDataset& imag2);
    // The same on an open stream, from where it stands; a failed write returns the
    // values of the blocks written before it.
    int WriteData(std::ostream& out, const cdiScalarDataset& real1, const cdiScalarDataset& imag1,
                  const cdiScalarDataset& real2, const cdiScalarDataset& imag2) const;

    const std::string& GetPFilename() const { return filename; }
    // The system's reason of the last write's failure ("No space left on device"),
    // or empty.
    const std::string& LastError() const { return lastError; }

  private:
    // Logs an "ERROR: " line and returns false when no valid size is set, the header
    // size is negative, a volume is smaller than the writer's sizes or a voxel does
    // not fit a 16-bit value.
    bool CanWrite(std::initializer_list<const cdiScalarDataset*> volumes) const;
    // Logs an "ERROR: " line and returns false when a voxel of the real (part 0) or
    // imaginary (part 1) volume would not read back from 16 bits.
    bool Fits(const cdiScalarDataset& volume, int part) const;
    // Writes the header and the frames without checking the volumes.
    int WriteBlocks(std::ostream& out, const cdiScalarDataset& real1, const cdiScalarDataset& imag1,
                    const cdiScalarDataset& real2, const cdiScalarDataset& imag2) const;
    cdiPFileLayout Layout() const { return cdiPFileLayout(nx, ny, headerSize); }

    int nx = 0;
    int ny = 0;
    int nz = 0;
    std::string filename;
    std::string lastError;
    bool rfChopping = true;
    bool sortSlices = false;
    bool alternateSlices = false;
    bool byteSwap = false;
    int headerSize = cdiPFileLayout::DefaultHeaderSize;
    char headerFill = '\0';
    short skippedViewValue = 0;
};

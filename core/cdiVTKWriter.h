// Writes volumes as raw binary volume files (.dat) and legacy VTK structured-points files (.vtk).
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "cdiScalarDataset.h"

// Both formats hold little-endian IEEE-754 doubles in storage order (x fastest).
// The writer walks its own sizes from SetSize, not the dataset's; the dataset must
// be at least that large.
class cdiVTKWriter {
  public:
    static constexpr int BytesPerValue = 8;
    // Values move in blocks of this many bytes (whole values), with one write each.
    static constexpr int BlockBytes = 1 << 20;
    // A write that fails part-way counts what reached the file in whole units of
    // this many values (64 KiB).
    static constexpr int FlushValues = 8192;

    cdiVTKWriter() = default;

    // Returns false (and logs an "ERROR: " line) for invalid sizes, which are not stored.
    bool SetSize(int nx, int ny, int nz);
    void SetFilename(const char* name);
    void SetPath(const char* text);
    // Asked between blocks; when it returns true the write ends there, as a
    // failed one does (the values written so far are counted, the file dropped).
    void SetStopCheck(std::function<bool()> stop_) { stop = std::move(stop_); }

    // Each write returns the number of values written: nx * ny * nz on success,
    // 0 when the file cannot be created, fewer when a write fails (full disk): then
    // the values that reached the file before the failure, in whole units of
    // FlushValues. A file is written under a temporary name in the same folder and
    // renamed over the old one only when complete, so a failed write leaves whatever
    // file had the name before as it was.
    int WriteFile(const cdiScalarDataset& volume);
    int WriteRawBinary(const cdiScalarDataset& volume);
    // Placeholder for three-component volumes: transfers nothing, returns 0.
    int WriteFile(const cdiScalarDataset& x, const cdiScalarDataset& y, const cdiScalarDataset& z);

    // The same transfers on an open stream.
    int WriteFile(std::ostream& out, const cdiScalarDataset& volume) const;
    int WriteRawBinary(std::ostream& out, const cdiScalarDataset& volume) const;

    // The ten header lines of a VTK file for these sizes.
    static std::string VTKHeader(int nx, int ny, int nz);

    const std::string& GetFilename() const { return filename; }
    // The system's reason why the last write to a named file failed ("No space
    // left on device", "File too large", "Permission denied"); empty after a
    // write that succeeded or failed for no reason the system gave.
    const std::string& LastError() const { return lastError; }

  private:
    // Logs an "ERROR: " line and returns false when no valid size is set or the
    // volume is smaller than the writer's sizes.
    bool CanWrite(const cdiScalarDataset& volume) const;
    // Writes the values in blocks of BlockBytes from dataStart on; returns how many
    // reached the stream's target.
    int WriteValues(std::ostream& out, const cdiScalarDataset& volume, long long dataStart) const;

    std::string filename;
    std::string path;
    std::string lastError;
    std::function<bool()> stop;
    int nx = 0;
    int ny = 0;
    int nz = 0;
};

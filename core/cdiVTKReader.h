// Reads raw binary volume files (.dat) and legacy VTK structured-points files (.vtk) into volumes.
#pragma once

#include <iosfwd>
#include <string>

#include "cdiScalarDataset.h"

// The reader walks its own sizes from SetSize; the dataset must be at least that large.
class cdiVTKReader {
  public:
    cdiVTKReader() = default;

    // Returns false (and logs an "ERROR: " line) for invalid sizes, which are not stored.
    bool SetSize(int nx, int ny, int nz);
    void SetFilename(const char* name);
    void SetPath(const char* text);

    // Each read returns the number of values stored: nx * ny * nz after a complete
    // read, 0 when the file cannot be opened (the dataset is then unchanged), fewer
    // for a short file (values past its end are left as they were).
    int ReadFile(cdiScalarDataset& volume);
    int ReadRawBinary(cdiScalarDataset& volume);
    // Placeholder for three-component volumes: transfers nothing, returns 0.
    int ReadFile(cdiScalarDataset& x, cdiScalarDataset& y, cdiScalarDataset& z);

    // The same transfers on an open stream positioned at the start of the file.
    int ReadFile(std::istream& in, cdiScalarDataset& volume) const;
    int ReadRawBinary(std::istream& in, cdiScalarDataset& volume) const;

    // Reads the DIMENSIONS line of a VTK file's header. False when the file cannot
    // be opened or has no DIMENSIONS line with three valid sizes.
    static bool ReadVTKDimensions(const char* name, int& nx, int& ny, int& nz);
    static bool ReadVTKDimensions(std::istream& in, int& nx, int& ny, int& nz);

    // Number of values a file of this name holds as raw doubles (file size / 8),
    // or -1 when it cannot be opened or is no regular file (a folder, pipe or device).
    static long long RawValueCount(const char* name);

    const std::string& GetFilename() const { return filename; }

  private:
    // Logs an "ERROR: " line and returns false when no valid size is set or the
    // volume is smaller than the reader's sizes.
    bool CanRead(const cdiScalarDataset& volume) const;
    // Reads the values in blocks of cdiVTKWriter::BlockBytes from dataStart + 8 *
    // index; stops at the end of the data and returns how many were stored.
    int ReadValues(std::istream& in, cdiScalarDataset& volume, long long dataStart) const;

    int nx = 0;
    int ny = 0;
    int nz = 0;
    std::string filename;
    std::string path;
};

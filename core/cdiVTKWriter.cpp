// Writes volumes as raw binary volume files and legacy VTK structured-points files.
#include "cdiVTKWriter.h"

#include "cdiAtomicFile.h"
#include "cdiLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Encodes v as IEEE-754 binary64, least significant byte first, whatever the host order.
void PutLittleEndian(double v, unsigned char* out)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < cdiVTKWriter::BytesPerValue; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

// Puts a completely written file in place. The count of a write that failed
// half-way stays as it was, though its file is dropped: the file at the name is
// then the earlier one, unchanged. error receives the system's reason of a failure.
int Finish(cdiAtomicFile& file, int written, long long expected, std::string& error)
{
    if (written < expected) {
        // The failed write's errno, when the values got as far as the system.
        error = errno != 0 ? std::strerror(errno) : std::string();
        return written;
    }
    if (file.Commit())
        return written;
    error = file.Error();
    return 0;
}

} // namespace

bool cdiVTKWriter::SetSize(int nx_, int ny_, int nz_)
{
    if (!cdiScalarDataset::CheckSize(nx_, ny_, nz_))
        return false;
    nx = nx_;
    ny = ny_;
    nz = nz_;
    return true;
}

void cdiVTKWriter::SetFilename(const char* name)
{
    filename = name ? name : "";
}

void cdiVTKWriter::SetPath(const char* text)
{
    path = text ? text : "";
}

std::string cdiVTKWriter::VTKHeader(int nx_, int ny_, int nz_)
{
    const long long count = static_cast<long long>(nx_) * ny_ * nz_;
    std::ostringstream text;
    text << "# vtk DataFile Version 3.0 \n"
         << "vtk output\n"
         << "BINARY\n"
         << "DATASET STRUCTURED_POINTS\n"
         << "DIMENSIONS " << nx_ << ' ' << ny_ << ' ' << nz_ << '\n'
         << "SPACING 1 1 1\n"
         << "ORIGIN 0 0 0\n"
         << "POINT_DATA " << count << '\n'
         << "SCALARS scalars double\n"
         << "LOOKUP_TABLE default\n";
    return text.str();
}

bool cdiVTKWriter::CanWrite(const cdiScalarDataset& volume) const
{
    if (!cdiScalarDataset::ValidSize(nx, ny, nz)) {
        cdiLog::Current().Line("ERROR: No valid volume size set for writing.");
        return false;
    }
    return volume.Covers(nx, ny, nz, "write");
}

int cdiVTKWriter::WriteValues(std::ostream& out, const cdiScalarDataset& volume,
                              long long dataStart) const
{
    if (!CanWrite(volume))
        return 0;
    std::vector<unsigned char> block(static_cast<std::size_t>(BlockValues) * BytesPerValue);
    // Values count as written once a flush has moved them to the stream's target: a
    // full disk shows up there, not when they enter the stream's buffer. So after a
    // failure the count is what is known to be in the file.
    int written = 0;
    int pending = 0;
    long long position = -1;
    for (int z = 0; z < nz; ++z) {
        for (int y = 0; y < ny; ++y) {
            for (int x0 = 0; x0 < nx; x0 += BlockValues) {
                const int count = std::min(BlockValues, nx - x0);
                for (int i = 0; i < count; ++i)
                    PutLittleEndian(volume.GetValue(x0 + i, y, z), &block[i * BytesPerValue]);
                // Offsets follow the writer's sizes, not the dataset's.
                const long long index =
                    x0 + static_cast<long long>(nx) * (y + static_cast<long long>(ny) * z);
                const long long offset = dataStart + index * BytesPerValue;
                // Blocks follow each other, so only the first needs a seek; a seek on
                // a file stream would also flush its buffer every time.
                if (offset != position)
                    out.seekp(offset);
                out.write(reinterpret_cast<const char*>(block.data()),
                          static_cast<std::streamsize>(count) * BytesPerValue);
                if (!out)
                    return written;
                position = offset + static_cast<long long>(count) * BytesPerValue;
                pending += count;
                if (pending >= FlushValues) {
                    if (!out.flush())
                        return written;
                    written += pending;
                    pending = 0;
                }
            }
        }
    }
    if (!out.flush())
        return written;
    return written + pending;
}

int cdiVTKWriter::WriteRawBinary(std::ostream& out, const cdiScalarDataset& volume) const
{
    return WriteValues(out, volume, 0);
}

int cdiVTKWriter::WriteFile(std::ostream& out, const cdiScalarDataset& volume) const
{
    if (!CanWrite(volume))
        return 0;
    const std::string header = VTKHeader(nx, ny, nz);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.flush();
    if (!out)
        return 0;
    return WriteValues(out, volume, static_cast<long long>(header.size()));
}

int cdiVTKWriter::WriteRawBinary(const cdiScalarDataset& volume)
{
    // Checked before opening so that a refused write leaves an existing file intact.
    if (!CanWrite(volume))
        return 0;
    lastError.clear();
    cdiAtomicFile file(filename);
    if (!file.IsOpen()) {
        lastError = file.Error();
        return 0;
    }
    errno = 0;
    return Finish(file, WriteRawBinary(file.Stream(), volume), static_cast<long long>(nx) * ny * nz,
                  lastError);
}

int cdiVTKWriter::WriteFile(const cdiScalarDataset& volume)
{
    if (!CanWrite(volume))
        return 0;
    lastError.clear();
    cdiAtomicFile file(filename);
    if (!file.IsOpen()) {
        lastError = file.Error();
        return 0;
    }
    errno = 0;
    return Finish(file, WriteFile(file.Stream(), volume), static_cast<long long>(nx) * ny * nz,
                  lastError);
}

int cdiVTKWriter::WriteFile(const cdiScalarDataset&, const cdiScalarDataset&,
                            const cdiScalarDataset&)
{
    return 0;
}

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

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool HostIsLittleEndian = true;
#else
constexpr bool HostIsLittleEndian = false;
#endif

// Encodes v as IEEE-754 binary64, least significant byte first, whatever the host order.
void PutLittleEndian(double v, unsigned char* out)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < cdiVTKWriter::BytesPerValue; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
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
    const long long total = static_cast<long long>(nx) * ny * nz;
    const long long blockValues = BlockBytes / BytesPerValue;
    std::vector<unsigned char> block(
        static_cast<std::size_t>(std::min(total, blockValues) * BytesPerValue));
    // The volume's values lie in the writer's order when its rows and slices are
    // as long as the writer's; otherwise each is looked up.
    const bool sameLayout = volume.GetNx() == nx && volume.GetNy() == ny;
    long long written = 0;
    if (!out.seekp(dataStart))
        return 0;
    for (long long first = 0; first < total; first += blockValues) {
        if (stop && stop()) {
            out.setstate(std::ios::badbit);
            return static_cast<int>(written / FlushValues * FlushValues);
        }
        const long long count = std::min(blockValues, total - first);
        // On a little-endian host the volume's own bytes are the file's: they go
        // out as they lie, without a copy.
        const unsigned char* bytesOut = block.data();
        if (sameLayout && HostIsLittleEndian) {
            bytesOut = reinterpret_cast<const unsigned char*>(volume.Data() + first);
        } else {
            for (long long i = 0; i < count; ++i) {
                const long long index = first + i;
                const double v = sameLayout ? volume.Data()[index]
                                            : volume.GetValue(static_cast<int>(index % nx),
                                                              static_cast<int>(index / nx % ny),
                                                              static_cast<int>(index / nx / ny));
                PutLittleEndian(v, &block[static_cast<std::size_t>(i * BytesPerValue)]);
            }
        }
        // Values count as written once they have reached the stream's target: a full
        // disk shows up there, not when they enter a buffer. A block this large goes
        // straight from a file stream to its file, so the sync costs no system call.
        const std::streamsize bytes = count * BytesPerValue;
        const std::streamsize put =
            out.good() ? out.rdbuf()->sputn(reinterpret_cast<const char*>(bytesOut), bytes) : 0;
        const bool synced = out.good() && out.rdbuf()->pubsync() == 0;
        if (put == bytes && synced) {
            written += count;
            continue;
        }
        // After a failure the count is what surely reached the target, in the whole
        // units of FlushValues that the writer has always reported.
        out.setstate(std::ios::badbit);
        if (synced)
            written += put / BytesPerValue;
        return static_cast<int>(written / FlushValues * FlushValues);
    }
    return static_cast<int>(written);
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
    const long long written =
        file.Finish(WriteRawBinary(file.Stream(), volume), static_cast<long long>(nx) * ny * nz);
    lastError = file.Error();
    return static_cast<int>(written);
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
    const long long written =
        file.Finish(WriteFile(file.Stream(), volume), static_cast<long long>(nx) * ny * nz);
    lastError = file.Error();
    return static_cast<int>(written);
}

int cdiVTKWriter::WriteFile(const cdiScalarDataset&, const cdiScalarDataset&,
                            const cdiScalarDataset&)
{
    return 0;
}

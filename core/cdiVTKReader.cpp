// Reads raw binary volume files and legacy VTK structured-points files into volumes.
#include "cdiVTKReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "cdiLog.h"
#include "cdiVTKWriter.h"

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool HostIsLittleEndian = true;
#else
constexpr bool HostIsLittleEndian = false;
#endif

constexpr int BytesPerValue = cdiVTKWriter::BytesPerValue;
constexpr long long BlockValues = cdiVTKWriter::BlockBytes / BytesPerValue;

// The header that WriteFile forms has ten lines; a DIMENSIONS line is looked for
// only there, and a line longer than any header line could be ends the search.
constexpr int HeaderLines = 10;
constexpr std::size_t MaxHeaderLineLength = 256;

// Decodes an IEEE-754 binary64 stored least significant byte first.
double GetLittleEndian(const unsigned char* in)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < BytesPerValue; ++i)
        bits |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

bool cdiVTKReader::SetSize(int nx_, int ny_, int nz_)
{
    if (!cdiScalarDataset::CheckSize(nx_, ny_, nz_))
        return false;
    nx = nx_;
    ny = ny_;
    nz = nz_;
    return true;
}

void cdiVTKReader::SetFilename(const char* name)
{
    filename = name ? name : "";
}

void cdiVTKReader::SetPath(const char* text)
{
    path = text ? text : "";
}

bool cdiVTKReader::CanRead(const cdiScalarDataset& volume) const
{
    if (!cdiScalarDataset::ValidSize(nx, ny, nz)) {
        cdiLog::Current().Line("ERROR: No valid volume size set for reading.");
        return false;
    }
    return volume.Covers(nx, ny, nz, "read");
}

int cdiVTKReader::ReadValues(std::istream& in, cdiScalarDataset& volume, long long dataStart) const
{
    if (!CanRead(volume))
        return 0;
    const long long total = static_cast<long long>(nx) * ny * nz;
    std::vector<unsigned char> block(
        static_cast<std::size_t>(std::min(total, BlockValues) * BytesPerValue));
    // The values go to the volume in its own order when its rows and slices are as
    // long as the reader's; otherwise each is placed by its position.
    const bool sameLayout = volume.GetNx() == nx && volume.GetNy() == ny;
    long long stored = 0;
    if (!in.seekg(dataStart))
        return 0;
    for (long long first = 0; first < total; first += BlockValues) {
        const long long count = std::min(BlockValues, total - first);
        in.read(reinterpret_cast<char*>(block.data()), count * BytesPerValue);
        const long long got = in.gcount() / BytesPerValue;
        // On a little-endian host the file's bytes are the values' own.
        if (sameLayout && HostIsLittleEndian) {
            std::memcpy(volume.Data() + first, block.data(),
                        static_cast<std::size_t>(got * BytesPerValue));
            stored += got;
            if (got < count)
                break;
            continue;
        }
        for (long long i = 0; i < got; ++i) {
            const long long index = first + i;
            const double v = GetLittleEndian(&block[static_cast<std::size_t>(i * BytesPerValue)]);
            if (sameLayout)
                volume.Data()[index] = v;
            else
                volume.SetValue(static_cast<int>(index % nx), static_cast<int>(index / nx % ny),
                                static_cast<int>(index / nx / ny), v);
        }
        stored += got;
        // A short block is the end of the file: the values past it keep what they held.
        if (got < count)
            break;
    }
    return static_cast<int>(stored);
}

int cdiVTKReader::ReadRawBinary(std::istream& in, cdiScalarDataset& volume) const
{
    return ReadValues(in, volume, 0);
}

int cdiVTKReader::ReadFile(std::istream& in, cdiScalarDataset& volume) const
{
    // The header is not parsed: its length follows from the reader's own sizes.
    const long long dataStart = static_cast<long long>(cdiVTKWriter::VTKHeader(nx, ny, nz).size());
    return ReadValues(in, volume, dataStart);
}

int cdiVTKReader::ReadRawBinary(cdiScalarDataset& volume)
{
    if (!CanRead(volume))
        return 0;
    std::ifstream in(filename, std::ios::binary | std::ios::in);
    if (!in)
        return 0;
    return ReadRawBinary(in, volume);
}

int cdiVTKReader::ReadFile(cdiScalarDataset& volume)
{
    if (!CanRead(volume))
        return 0;
    std::ifstream in(filename, std::ios::binary | std::ios::in);
    if (!in)
        return 0;
    return ReadFile(in, volume);
}

int cdiVTKReader::ReadFile(cdiScalarDataset&, cdiScalarDataset&, cdiScalarDataset&)
{
    return 0;
}

bool cdiVTKReader::ReadVTKDimensions(std::istream& in, int& nx_, int& ny_, int& nz_)
{
    for (int line = 0; line < HeaderLines; ++line) {
        std::string text;
        char c = 0;
        while (in.get(c) && c != '\n') {
            if (text.size() >= MaxHeaderLineLength)
                return false;
            text += c;
        }
        std::istringstream words(text);
        std::string keyword;
        if (words >> keyword && keyword == "DIMENSIONS") {
            long long x = 0, y = 0, z = 0;
            std::string rest;
            if (!(words >> x >> y >> z) || (words >> rest) || !cdiScalarDataset::ValidSize(x, y, z))
                return false;
            nx_ = static_cast<int>(x);
            ny_ = static_cast<int>(y);
            nz_ = static_cast<int>(z);
            return true;
        }
        if (!in)
            return false;
    }
    return false;
}

bool cdiVTKReader::ReadVTKDimensions(const char* name, int& nx_, int& ny_, int& nz_)
{
    if (!name)
        return false;
    std::ifstream in(name, std::ios::binary | std::ios::in);
    if (!in)
        return false;
    return ReadVTKDimensions(in, nx_, ny_, nz_);
}

long long cdiVTKReader::RawValueCount(const char* name)
{
    if (!name)
        return -1;
    // Only a regular file has a size; opening a pipe would wait for a writer.
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error))
        return -1;
    std::ifstream in(name, std::ios::binary | std::ios::in | std::ios::ate);
    if (!in)
        return -1;
    const std::streamoff size = in.tellg();
    if (size < 0)
        return -1;
    return static_cast<long long>(size) / BytesPerValue;
}

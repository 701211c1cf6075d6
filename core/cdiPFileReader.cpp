// Reads a scanner raw k-space file of one CDI acquisition into real and imaginary volumes.
#include "cdiPFileReader.h"
#include "cdiLog.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// A complex sample is two 16-bit values, real part first.
constexpr int BytesPerValue = 2;
constexpr int ValuesPerSample = 2;
constexpr int BytesPerSample = BytesPerValue * ValuesPerSample;
constexpr int PhaseCycles = 2;
// Each frame starts with one view that holds no phase-encoding line.
constexpr int SkippedViews = 1;

} // namespace

bool cdiPFileReader::SetSize(int nx_, int ny_, int nz_)
{
    if (!cdiScalarDataset::CheckSize(nx_, ny_, nz_))
        return false;
    // The count of 16-bit values of a complete read must fit the returned int.
    const long long values =
        static_cast<long long>(PhaseCycles) * ValuesPerSample * nx_ * ny_ * nz_;
    if (values > INT_MAX) {
        cdiLog::Current().Line("ERROR: Raw data size ", nx_, " x ", ny_, " x ", nz_,
                               " holds more than ", INT_MAX, " values.");
        return false;
    }
    nx = nx_;
    ny = ny_;
    nz = nz_;
    return true;
}

void cdiPFileReader::SetPFilename(const char* name)
{
    filename = name ? name : "";
}

void cdiPFileReader::SetCDIType(const char* text)
{
    cdiType = text ? text : "";
}

short cdiPFileReader::ByteSwap(short v)
{
    const unsigned bits = static_cast<unsigned short>(v);
    return static_cast<short>(static_cast<unsigned short>(((bits & 0xFFu) << 8) | (bits >> 8)));
}

short cdiPFileReader::DecodeValue(const unsigned char* bytes) const
{
    // The file is little-endian; byte swapping reads big-endian files.
    const short v = static_cast<short>(static_cast<unsigned short>(bytes[0] | (bytes[1] << 8)));
    return byteSwap ? ByteSwap(v) : v;
}

int cdiPFileReader::SlicePosition(int p, int nz_)
{
    const int half = (nz_ + 1) / 2;
    return p < half ? 2 * p : 2 * (p - half) + 1;
}

long long cdiPFileReader::FrameViewOffset(long long frame, int y) const
{
    const long long view = frame * (static_cast<long long>(ny) + SkippedViews) + SkippedViews + y;
    return headerSize + static_cast<long long>(BytesPerSample) * nx * view;
}

long long cdiPFileReader::ViewOffset(int p, int c, int y) const
{
    // The two phase cycles of a slice are adjacent frames.
    return FrameViewOffset(static_cast<long long>(PhaseCycles) * p + c, y);
}

bool cdiPFileReader::CanRead(std::initializer_list<const cdiScalarDataset*> volumes) const
{
    if (!cdiScalarDataset::ValidSize(nx, ny, nz)) {
        cdiLog::Current().Line("ERROR: No valid raw data size set for reading.");
        return false;
    }
    if (headerSize < 0) {
        cdiLog::Current().Line("ERROR: Header size ", headerSize, " is negative.");
        return false;
    }
    for (const cdiScalarDataset* volume : volumes)
        if (!volume->Covers(nx, ny, nz, "raw data"))
            return false;
    return true;
}

namespace {

// Opens a regular file for reading. Anything else counts as a file that cannot be
// opened: a pipe would wait for a writer and cannot seek, a folder holds no data.
bool OpenRegular(const std::string& name, std::ifstream& in)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error))
        return false;
    in.open(name, std::ios::binary | std::ios::in);
    return static_cast<bool>(in);
}

} // namespace

int cdiPFileReader::ReadData(cdiScalarDataset& real1, cdiScalarDataset& imag1,
                             cdiScalarDataset& real2, cdiScalarDataset& imag2)
{
    if (!CanRead({&real1, &imag1, &real2, &imag2}))
        return 0;
    frameBytes = BytesPerSample * nx;
    std::ifstream in;
    if (!OpenRegular(filename, in))
        return 0;

    const int valuesPerView = ValuesPerSample * nx;
    std::vector<unsigned char> view(static_cast<std::size_t>(frameBytes));
    cdiScalarDataset* reals[PhaseCycles] = {&real1, &real2};
    cdiScalarDataset* imags[PhaseCycles] = {&imag1, &imag2};
    int count = 0;
    long long position = -1;
    for (int p = 0; p < nz; ++p) {
        const int z = sortSlices ? SlicePosition(p, nz) : p;
        for (int c = 0; c < PhaseCycles; ++c) {
            // With alternating slices the cycles of every odd slice are exchanged.
            const int target = (alternateSlices && p % 2 == 1) ? 1 - c : c;
            for (int y = 0; y < ny; ++y) {
                // Views within a frame follow each other; a seek on a file stream
                // drops its buffer, so it is made only where the position jumps.
                const long long offset = ViewOffset(p, c, y);
                if (offset != position)
                    in.seekg(offset);
                in.read(reinterpret_cast<char*>(view.data()), frameBytes);
                position = offset + frameBytes;
                const int got = in ? valuesPerView : static_cast<int>(in.gcount() / BytesPerValue);
                if (got == 0)
                    return count;
                for (int r = 0; r < valuesPerView; ++r) {
                    double value = 0.0;
                    if (r < got) {
                        int v = DecodeValue(&view[static_cast<std::size_t>(r) * BytesPerValue]);
                        // RF chopping flips the sign of every other sample: the real
                        // part of even samples, the imaginary part of odd ones. The
                        // negation is done in int so that -32768 becomes 32768.
                        if (rfChopping && (r % 4 == 0 || r % 4 == 3))
                            v = -v;
                        value = v;
                    }
                    cdiScalarDataset& volume = (r % 2 == 0) ? *reals[target] : *imags[target];
                    volume.SetValue(r / 2, y, z, value);
                }
                count += got;
                // Views lie in increasing order: a partial view is the end of the file.
                if (got < valuesPerView)
                    return count;
            }
        }
    }
    return count;
}

int cdiPFileReader::ReadData(cdiScalarDataset& real, cdiScalarDataset& imag)
{
    if (!CanRead({&real, &imag}))
        return 0;
    frameBytes = BytesPerSample * nx;
    std::ifstream in;
    if (!OpenRegular(filename, in))
        return 0;

    cdiScalarDataset* parts[ValuesPerSample] = {&real, &imag};
    int count = 0;
    long long position = -1;
    for (int p = 0; p < nz; ++p) {
        for (int y = 0; y < ny; ++y) {
            // One frame per slice.
            const long long viewStart = FrameViewOffset(p, y);
            for (int x = 0; x < nx; ++x) {
                for (int part = 0; part < ValuesPerSample; ++part) {
                    const long long offset = viewStart +
                                             static_cast<long long>(BytesPerSample) * x +
                                             BytesPerValue * part;
                    if (offset != position)
                        in.seekg(offset);
                    unsigned char bytes[BytesPerValue] = {};
                    in.read(reinterpret_cast<char*>(bytes), BytesPerValue);
                    if (!in)
                        return count;
                    position = offset + BytesPerValue;
                    parts[part]->SetValue(x, y, p, DecodeValue(bytes));
                    ++count;
                }
            }
        }
    }
    return count;
}

void cdiPFileReader::SortSlices(cdiScalarDataset& volume)
{
    if (!CanRead({&volume}))
        return;
    const cdiScalarDataset acquired(volume);
    for (int p = 0; p < nz; ++p) {
        const int z = SlicePosition(p, nz);
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                volume.SetValue(x, y, z, acquired.GetValue(x, y, p));
    }
}

// Writes a scanner raw k-space file of one CDI acquisition: the raw reader's inverse.
#include "cdiPFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <ostream>
#include <vector>

#include "cdiAtomicFile.h"
#include "cdiLog.h"

namespace {

using Layout = cdiPFileLayout;

// The 16-bit value stored for voxel value v at value index r of a view: rounded,
// and negated where the reader's RF chopping will negate it back.
long Stored(double v, int r, bool rfChopping)
{
    const long rounded = std::lround(v);
    return (rfChopping && Layout::Chopped(r)) ? -rounded : rounded;
}

} // namespace

bool cdiPFileWriter::SetSize(int nx_, int ny_, int nz_)
{
    if (!Layout::CheckSize(nx_, ny_, nz_))
        return false;
    nx = nx_;
    ny = ny_;
    nz = nz_;
    return true;
}

void cdiPFileWriter::SetPFilename(const char* name)
{
    filename = name ? name : "";
}

bool cdiPFileWriter::CanWrite(std::initializer_list<const cdiScalarDataset*> volumes) const
{
    if (!cdiScalarDataset::ValidSize(nx, ny, nz)) {
        cdiLog::Current().Line("ERROR: No valid raw data size set for writing.");
        return false;
    }
    if (headerSize < 0) {
        cdiLog::Current().Line("ERROR: Header size ", headerSize, " is negative.");
        return false;
    }
    for (const cdiScalarDataset* volume : volumes)
        if (!volume->Covers(nx, ny, nz, "raw data"))
            return false;
    // The list alternates real and imaginary parts.
    int part = 0;
    for (const cdiScalarDataset* volume : volumes) {
        if (!Fits(*volume, part))
            return false;
        part = 1 - part;
    }
    return true;
}

bool cdiPFileWriter::Fits(const cdiScalarDataset& volume, int part) const
{
    // Anything this large cannot be stored; checked first so that lround never sees
    // a value it cannot represent.
    constexpr double Beyond16Bits = 65536.0;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const double v = volume.GetValue(x, y, z);
                const int r = Layout::ValuesPerSample * x + part;
                if (!(std::fabs(v) < Beyond16Bits) || Stored(v, r, rfChopping) < SHRT_MIN ||
                    Stored(v, r, rfChopping) > SHRT_MAX) {
                    cdiLog::Current().Line("ERROR: Raw value ", v, " at (", x, ", ", y, ", ", z,
                                           ") does not fit a 16-bit sample.");
                    return false;
                }
            }
    return true;
}

int cdiPFileWriter::WriteData(const cdiScalarDataset& real1, const cdiScalarDataset& imag1,
                              const cdiScalarDataset& real2, const cdiScalarDataset& imag2)
{
    // Checked before opening so that refused volumes leave an existing file intact.
    if (!CanWrite({&real1, &imag1, &real2, &imag2}))
        return 0;
    lastError.clear();
    cdiAtomicFile file(filename);
    if (!file.IsOpen()) {
        lastError = file.Error();
        return 0;
    }
    errno = 0;
    const long long written = file.Finish(WriteBlocks(file.Stream(), real1, imag1, real2, imag2),
                                          static_cast<long long>(Layout::PhaseCycles) *
                                              Layout::ValuesPerSample * nx * ny * nz);
    lastError = file.Error();
    return static_cast<int>(written);
}

int cdiPFileWriter::WriteData(std::ostream& out, const cdiScalarDataset& real1,
                              const cdiScalarDataset& imag1, const cdiScalarDataset& real2,
                              const cdiScalarDataset& imag2) const
{
    if (!CanWrite({&real1, &imag1, &real2, &imag2}))
        return 0;
    return WriteBlocks(out, real1, imag1, real2, imag2);
}

int cdiPFileWriter::WriteBlocks(std::ostream& out, const cdiScalarDataset& real1,
                                const cdiScalarDataset& imag1, const cdiScalarDataset& real2,
                                const cdiScalarDataset& imag2) const
{
    const cdiPFileLayout layout = Layout();
    const std::string header(static_cast<std::size_t>(headerSize), headerFill);
    if (!out.write(header.data(), static_cast<std::streamsize>(header.size())).flush())
        return 0;

    const cdiScalarDataset* reals[Layout::PhaseCycles] = {&real1, &real2};
    const cdiScalarDataset* imags[Layout::PhaseCycles] = {&imag1, &imag2};
    const long long viewBytes = layout.ViewBytes();
    const int valuesPerView = Layout::ValuesPerSample * nx;
    const long long frames = static_cast<long long>(Layout::PhaseCycles) * nz;
    const long long totalViews = frames * layout.FrameViews();
    const long long blockViews = std::max(1LL, BlockBytes / viewBytes);
    std::vector<unsigned char> block(
        static_cast<std::size_t>(std::min(blockViews, totalViews) * viewBytes));
    int written = 0;
    // The views in file order, skipped ones included, a block at a time.
    for (long long first = 0; first < totalViews; first += blockViews) {
        const long long views = std::min(blockViews, totalViews - first);
        int values = 0;
        for (long long v = 0; v < views; ++v) {
            unsigned char* bytes = &block[static_cast<std::size_t>(v * viewBytes)];
            const long long frame = (first + v) / layout.FrameViews();
            const long long inFrame = (first + v) % layout.FrameViews();
            if (inFrame < Layout::SkippedViews) {
                for (int r = 0; r < valuesPerView; ++r)
                    Layout::Encode(skippedViewValue, bytes + r * Layout::BytesPerValue, byteSwap);
                continue;
            }
            const int p = static_cast<int>(frame / Layout::PhaseCycles);
            const int c = static_cast<int>(frame % Layout::PhaseCycles);
            const int source = Layout::VolumeCycle(p, c, alternateSlices);
            const int z = sortSlices ? Layout::SlicePosition(p, nz) : p;
            const int y = static_cast<int>(inFrame - Layout::SkippedViews);
            for (int r = 0; r < valuesPerView; ++r) {
                const cdiScalarDataset& volume = r % 2 == 0 ? *reals[source] : *imags[source];
                const long stored = Stored(volume.GetValue(r / 2, y, z), r, rfChopping);
                Layout::Encode(static_cast<short>(stored), bytes + r * Layout::BytesPerValue,
                               byteSwap);
            }
            values += valuesPerView;
        }
        // A block counts once it has reached the stream's target: a full disk shows
        // up there. Blocks of a file stream this large go straight to the file, so
        // the flush costs nothing more.
        if (!out.write(reinterpret_cast<const char*>(block.data()), views * viewBytes).flush())
            return written;
        written += values;
    }
    return written;
}

// The layout of scanner raw k-space files: header sizes, slice order and byte order.
#include "cdiPFileLayout.h"

#include <climits>

#include "cdiLog.h"
#include "cdiScalarDataset.h"

// Exact match, so "8" or "8.X" gives -1 like any unlisted version.
int cdiPFileLayout::HeaderSizeOfPlatform(const std::string& version)
{
    static const struct {
        const char* version;
        int bytes;
    } table[] = {{"5.x", 39940}, {"8.x", 39984}, {"11.x", 61464}, {"12.x", 66072}};
    for (const auto& entry : table)
        if (version == entry.version)
            return entry.bytes;
    return -1;
}

int cdiPFileLayout::HeaderSizeOfPlatform(const char* version)
{
    // A null pointer gives -1 without building a string from it.
    return version ? HeaderSizeOfPlatform(std::string(version)) : -1;
}

int cdiPFileLayout::SlicePosition(int p, int nz)
{
    // For nz = 5, half = 3: p = 0, 1, 2 go to positions 0, 2, 4, and p = 3, 4 go to 1, 3.
    const int half = (nz + 1) / 2;
    return p < half ? 2 * p : 2 * (p - half) + 1;
}

long long cdiPFileLayout::ValuesHeld(long long fileBytes, int nz) const
{
    const long long viewValues = ViewBytes() / BytesPerValue;
    long long count = 0;
    // Views are taken in file order, frame by frame, so the first view not held whole ends the
    // count.
    for (long long frame = 0; frame < static_cast<long long>(PhaseCycles) * nz; ++frame)
        for (int y = 0; y < ny; ++y) {
            const long long offset = ViewOffset(frame, y);
            // An offset at or past the file's end holds nothing, rather than a negative count.
            const long long held = fileBytes > offset ? (fileBytes - offset) / BytesPerValue : 0;
            if (held < viewValues)
                return count + held;
            count += viewValues;
        }
    return count;
}

bool cdiPFileLayout::CheckSize(int nx, int ny, int nz)
{
    if (!cdiScalarDataset::CheckSize(nx, ny, nz))
        return false;
    // The product is computed in long long so that sizes beyond INT_MAX are caught rather than
    // wrapped.
    const long long values = static_cast<long long>(PhaseCycles) * ValuesPerSample * nx * ny * nz;
    if (values > INT_MAX) {
        cdiLog::Current().Line("ERROR: Raw data size ", nx, " x ", ny, " x ", nz,
                               " holds more than ", INT_MAX, " values.");
        return false;
    }
    return true;
}

// Fuzz target: the raw k-space reader on arbitrary file bytes, with the sizes,
// header size and flags taken from the input.
#include <cmath>
#include <string>

#include "cdiFuzzInput.h"
#include "cdiPFileReader.h"

namespace {

// Volumes are allocated only up to this many voxels, so that a run stays quick;
// larger valid sizes still go through SetSize.
constexpr long long MaxVoxels = 1 << 15;

const char* const Types[] = {"", "single", "double", "cdi", "abcdefghijklmnopqrstuvwxyz"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    cdiFuzz::SilenceCout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    cdiFuzz::Input input(data, size);
    const int nx = input.Int32(), ny = input.Int32(), nz = input.Int32();
    const int header = input.Int32();
    const std::uint8_t flags = input.Byte();
    const std::uint8_t shrink = input.Byte();
    const std::string path = cdiFuzz::ScratchFolder() + "/raw.7";
    cdiFuzz::WriteFile(path, input.Rest());

    cdiPFileReader reader;
    reader.SetPFilename((flags & 0x40) ? (path + ".missing").c_str() : path.c_str());
    reader.SetCDIType(Types[(flags >> 5) % 5]);
    reader.SetRFChopping(flags & 1);
    reader.SetSortSlices(flags & 2);
    reader.SetAlternateSlices(flags & 4);
    reader.SetByteSwap(flags & 8);
    reader.SetHeaderSize(header);
    const bool sized = reader.SetSize(nx, ny, nz);
    if (!sized || static_cast<long long>(nx) * ny * nz > MaxVoxels) {
        // Refused or too large to allocate here: reading into small volumes must
        // be refused, not overrun them.
        cdiScalarDataset a(2, 2, 1), b(2, 2, 1), c(2, 2, 1), d(2, 2, 1);
        const int n = reader.ReadData(a, b, c, d);
        CDI_FUZZ_CHECK(n == 0);
        return 0;
    }
    // Sometimes one volume is smaller than the reader's sizes: the read must refuse.
    const int sx = (shrink & 1) && nx > 1 ? nx - 1 : nx;
    const int sy = (shrink & 2) && ny > 1 ? ny - 1 : ny;
    cdiScalarDataset real1(nx, ny, nz), imag1(nx, ny, nz), real2(sx, sy, nz), imag2(nx, ny, nz);
    const long long complete = 4LL * nx * ny * nz;
    int n = 0;
    if (flags & 0x10) {
        n = reader.ReadData(real2, imag2);
        CDI_FUZZ_CHECK(n >= 0 && n <= complete / 2);
    } else {
        n = reader.ReadData(real1, imag1, real2, imag2);
        CDI_FUZZ_CHECK(n >= 0 && n <= complete);
    }
    if (sx != nx || sy != ny)
        CDI_FUZZ_CHECK(n == 0);
    // Samples are 16-bit integers, possibly negated: every stored value is one.
    for (const cdiScalarDataset* volume : {&real1, &imag1, &real2, &imag2})
        for (std::size_t i = 0; i < volume->Size(); ++i) {
            const double v = volume->Data()[i];
            CDI_FUZZ_CHECK(v == std::floor(v) && v >= -32768.0 && v <= 32768.0);
        }
    reader.SortSlices(real1);
    return 0;
}

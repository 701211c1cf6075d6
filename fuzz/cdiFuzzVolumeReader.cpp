// Fuzz target: the volume file readers (raw and VTK) with sizes from the input.
#include <cstring>
#include <sstream>
#include <string>

#include "cdiFuzzInput.h"
#include "cdiVTKReader.h"
#include "cdiVTKWriter.h"

namespace {

constexpr long long MaxVoxels = 1 << 16;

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
    const std::uint8_t mode = input.Byte();
    const std::string bytes = input.Rest();
    const bool vtk = mode & 1;

    // The header's own sizes, as the viewer reads them.
    {
        std::istringstream header(bytes);
        int dx = 0, dy = 0, dz = 0;
        if (cdiVTKReader::ReadVTKDimensions(header, dx, dy, dz))
            CDI_FUZZ_CHECK(cdiScalarDataset::ValidSize(dx, dy, dz));
    }

    cdiVTKReader reader;
    if (!reader.SetSize(nx, ny, nz) || static_cast<long long>(nx) * ny * nz > MaxVoxels) {
        cdiScalarDataset small(2, 2, 2);
        std::istringstream in(bytes);
        const int n = vtk ? reader.ReadFile(in, small) : reader.ReadRawBinary(in, small);
        CDI_FUZZ_CHECK(n == 0);
        return 0;
    }
    // Sometimes the volume is smaller than the reader's sizes: the read must refuse.
    const bool shrink = (mode & 2) && nz > 1;
    cdiScalarDataset volume(nx, ny, shrink ? nz - 1 : nz);
    for (std::size_t i = 0; i < volume.Size(); ++i)
        volume.Data()[i] = -1.5;
    std::istringstream in(bytes);
    const int n = vtk ? reader.ReadFile(in, volume) : reader.ReadRawBinary(in, volume);
    const long long voxels = static_cast<long long>(nx) * ny * nz;
    if (shrink) {
        CDI_FUZZ_CHECK(n == 0);
        return 0;
    }
    // The count is what the bytes hold past the header, and those values are the
    // file's bytes, bit for bit; the rest keep what they held.
    const long long start =
        vtk ? static_cast<long long>(cdiVTKWriter::VTKHeader(nx, ny, nz).size()) : 0;
    const long long held = static_cast<long long>(bytes.size()) > start
                               ? (static_cast<long long>(bytes.size()) - start) / 8
                               : 0;
    CDI_FUZZ_CHECK(n == (held < voxels ? held : voxels));
    for (long long i = 0; i < voxels; ++i) {
        const double v = volume.Data()[i];
        if (i < n)
            CDI_FUZZ_CHECK(std::memcmp(&v, bytes.data() + start + 8 * i, 8) == 0);
        else
            CDI_FUZZ_CHECK(v == -1.5);
    }
    // What was read writes back to the same bytes.
    if (n == voxels) {
        cdiVTKWriter writer;
        writer.SetSize(nx, ny, nz);
        std::ostringstream out;
        const int written =
            vtk ? writer.WriteFile(out, volume) : writer.WriteRawBinary(out, volume);
        CDI_FUZZ_CHECK(written == voxels);
        CDI_FUZZ_CHECK(out.str().compare(static_cast<std::size_t>(start), std::string::npos, bytes,
                                         static_cast<std::size_t>(start),
                                         static_cast<std::size_t>(8 * voxels)) == 0);
    }
    return 0;
}

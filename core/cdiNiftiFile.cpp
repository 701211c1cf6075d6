// NIfTI-1 volume files through nifticlib: the writer goes through a temporary file that is checked
// before it is renamed.
#include "cdiNiftiFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "cdiAtomicFile.h"
#include "cdiMemory.h"

#define HAVE_ZLIB 1
#include "nifti2_io.h"

namespace {

// Bytes of a NIfTI-1 header, and where the values of a single file start: the
// header, then four bytes that say "no extensions".
constexpr int HeaderBytes = 348;
constexpr int SingleFileDataOffset = 352;

// Bytes compared per read when a written file is checked.
constexpr std::size_t CheckChunkBytes = 1 << 16;

// nifticlib reports its own errors on stderr unless told not to; our callers
// report them in one line of their own.
void Quiet()
{
    nifti_set_debug_level(0);
}

// An image whose values are borrowed from a cdiScalarDataset.
struct NiftiImageFree {
    void operator()(nifti_image* image) const
    {
        image->data = nullptr;
        nifti_image_free(image);
    }
};
using NiftiImagePtr = std::unique_ptr<nifti_image, NiftiImageFree>;

bool EndsWith(const std::string& text, const std::string& end)
{
    if (text.size() < end.size())
        return false;
    return std::equal(end.rbegin(), end.rend(), text.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

char* CopyText(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The voxel-to-millimetre transform: column x to the right (+x), row y towards
// the top (-y in rows is +y in space, so row 0 is the top row), slice z towards
// the head (+z); the middle of the field of view at the origin.
nifti_dmat44 VoxelToMm(const cdiScalarDataset& volume, const double mm[3])
{
    nifti_dmat44 m{};
    m.m[0][0] = mm[0];
    m.m[1][1] = -mm[1];
    m.m[2][2] = mm[2];
    m.m[0][3] = -0.5 * (volume.GetNx() - 1) * mm[0];
    m.m[1][3] = 0.5 * (volume.GetNy() - 1) * mm[1];
    m.m[2][3] = -0.5 * (volume.GetNz() - 1) * mm[2];
    m.m[3][3] = 1.0;
    return m;
}

// Checks the file nifticlib has written at name: the header's sizes and type,
// and every value byte for byte against the volume.
bool CheckWritten(const std::string& name, bool compressed, const cdiScalarDataset& volume,
                  std::string& why)
{
    znzFile in = znzopen(name.c_str(), "rb", compressed ? 1 : 0);
    if (znz_isnull(in)) {
        why = "it cannot be opened again";
        return false;
    }
    nifti_1_header header{};
    unsigned char extension[4] = {};
    bool good = znzread(&header, 1, HeaderBytes, in) == static_cast<size_t>(HeaderBytes) &&
                znzread(extension, 1, 4, in) == 4;
    good = good && header.sizeof_hdr == HeaderBytes && header.dim[1] == volume.GetNx() &&
           header.dim[2] == volume.GetNy() && header.dim[3] == volume.GetNz() &&
           header.datatype == NIFTI_TYPE_FLOAT64 &&
           static_cast<int>(header.vox_offset) == SingleFileDataOffset;
    if (!good) {
        znzclose(in);
        why = "its header is not what was written";
        return false;
    }
    const auto* expected = reinterpret_cast<const unsigned char*>(volume.Data());
    std::size_t left = volume.Size() * sizeof(double);
    std::vector<unsigned char> chunk(CheckChunkBytes);
    while (good && left > 0) {
        const std::size_t n = std::min(left, chunk.size());
        good = znzread(chunk.data(), 1, n, in) == n && std::memcmp(chunk.data(), expected, n) == 0;
        expected += n;
        left -= n;
    }
    unsigned char extra = 0;
    good = good && znzread(&extra, 1, 1, in) == 0;
    znzclose(in);
    if (!good)
        why = "its values are not those written (disk full?)";
    return good;
}

int64_t Dim(const nifti_image& image, int axis)
{
    return image.dim[0] >= axis ? image.dim[axis] : 1;
}

double ToMm(int units)
{
    switch (units) {
    case NIFTI_UNITS_METER:
        return 1000.0;
    case NIFTI_UNITS_MICRON:
        return 0.001;
    default: // millimetres, or no unit given
        return 1.0;
    }
}

// Value i of the image's data as a double, before scaling; false for types that
// are no real numbers.
template <typename T> void Convert(const void* data, std::size_t n, double* out)
{
    const T* values = static_cast<const T*>(data);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<double>(values[i]);
}

bool ConvertValues(const nifti_image& image, std::size_t n, double* out)
{
    switch (image.datatype) {
    case NIFTI_TYPE_UINT8:
        Convert<std::uint8_t>(image.data, n, out);
        return true;
    case NIFTI_TYPE_INT8:
        Convert<std::int8_t>(image.data, n, out);
        return true;
    case NIFTI_TYPE_INT16:
        Convert<std::int16_t>(image.data, n, out);
        return true;
    case NIFTI_TYPE_UINT16:
        Convert<std::uint16_t>(image.data, n, out);
        return true;
    case NIFTI_TYPE_INT32:
        Convert<std::int32_t>(image.data, n, out);
        return true;
    case NIFTI_TYPE_UINT32:
        Convert<std::uint32_t>(image.data, n, out);
        return true;
    case NIFTI_TYPE_INT64:
        Convert<std::int64_t>(image.data, n, out);
        return true;
    case NIFTI_TYPE_UINT64:
        Convert<std::uint64_t>(image.data, n, out);
        return true;
    case NIFTI_TYPE_FLOAT32:
        Convert<float>(image.data, n, out);
        return true;
    case NIFTI_TYPE_FLOAT64:
        Convert<double>(image.data, n, out);
        return true;
    default:
        return false;
    }
}

} // namespace

bool cdiIsNiftiName(const std::string& path)
{
    return EndsWith(path, ".nii") || EndsWith(path, ".nii.gz");
}

bool cdiWriteNifti(const std::string& path, const cdiScalarDataset& volume,
                   const cdiNiftiGeometry& geometry, std::string& error)
{
    if (!volume.HasData()) {
        error = "Cannot write the file " + path + ": the volume holds no values.";
        return false;
    }
    for (double mm : geometry.voxelMm)
        if (!(mm > 0.0) || !std::isfinite(mm)) {
            error = "Cannot write the file " + path + ": voxel sizes must be positive.";
            return false;
        }
    Quiet();
    const int64_t dims[8] = {3, volume.GetNx(), volume.GetNy(), volume.GetNz(), 1, 1, 1, 1};
    NiftiImagePtr image(nifti_make_new_nim(dims, NIFTI_TYPE_FLOAT64, 0));
    if (!image) {
        error = "Cannot write the file " + path + ": no NIfTI header could be made.";
        return false;
    }
    nifti_image& nim = *image;
    nim.nifti_type = NIFTI_FTYPE_NIFTI1_1;
    nim.xyz_units = NIFTI_UNITS_MM;
    nim.time_units = NIFTI_UNITS_UNKNOWN;
    nim.dx = nim.pixdim[1] = geometry.voxelMm[0];
    nim.dy = nim.pixdim[2] = geometry.voxelMm[1];
    nim.dz = nim.pixdim[3] = geometry.voxelMm[2];
    nim.scl_slope = 0.0; // values stored as they are
    nim.scl_inter = 0.0;

    nim.sto_xyz = VoxelToMm(volume, geometry.voxelMm);
    nim.sto_ijk = nifti_dmat44_inverse(nim.sto_xyz);
    nim.sform_code = NIFTI_XFORM_SCANNER_ANAT;
    double dx = 0.0, dy = 0.0, dz = 0.0;
    nifti_dmat44_to_quatern(nim.sto_xyz, &nim.quatern_b, &nim.quatern_c, &nim.quatern_d,
                            &nim.qoffset_x, &nim.qoffset_y, &nim.qoffset_z, &dx, &dy, &dz,
                            &nim.qfac);
    nim.qto_xyz =
        nifti_quatern_to_dmat44(nim.quatern_b, nim.quatern_c, nim.quatern_d, nim.qoffset_x,
                                nim.qoffset_y, nim.qoffset_z, nim.dx, nim.dy, nim.dz, nim.qfac);
    nim.qto_ijk = nifti_dmat44_inverse(nim.qto_xyz);
    nim.qform_code = NIFTI_XFORM_SCANNER_ANAT;
    std::strncpy(nim.descrip, geometry.description.c_str(), sizeof nim.descrip - 1);
    nim.descrip[sizeof nim.descrip - 1] = '\0';

    std::free(nim.fname);
    std::free(nim.iname);
    nim.fname = CopyText(path);
    nim.iname = CopyText(path);
    if (!nim.fname || !nim.iname) {
        error = "Cannot write the file " + path + ": out of memory.";
        return false;
    }
    nim.data = const_cast<double*>(volume.Data()); // only read; taken back by the deleter

    // nifticlib writes by file name: it gets the temporary file's name and writes
    // it through its own handle; the atomic file then syncs and renames it.
    cdiAtomicFile file(path);
    if (!file.IsOpen()) {
        error = "Cannot write the file " + path + ": it cannot be created.";
        return false;
    }
    const std::string& temporary = file.TemporaryPath();
    const std::string& written = temporary.empty() ? path : temporary;
    const bool compressed = EndsWith(path, ".gz");
    // The fastest gzip level: the values of a run compress little better at higher
    // levels (phases and noise), and a run writes a copy of every volume.
    znzFile out = znzopen(written.c_str(), compressed ? "wb1" : "wb", compressed ? 1 : 0);
    if (znz_isnull(out)) {
        error = "Cannot write the file " + path + ": it cannot be created.";
        return false;
    }
    // Bit 1: write the values too; bit 2: leave the file open, so that closing it
    // (which finishes the compressed stream) can be checked here.
    constexpr int WriteDataLeaveOpen = 3;
    znzFile result = nifti_image_write_hdr_img2(&nim, WriteDataLeaveOpen, "wb", out, nullptr);
    const bool closed = znzclose(out) == 0;
    std::string why;
    if (znz_isnull(result) || !closed) {
        error = "Cannot write the file " + path + ".";
        return false;
    }
    if (!temporary.empty() && !CheckWritten(temporary, compressed, volume, why)) {
        error = "Cannot write the file " + path + ": " + why + ".";
        return false;
    }
    if (!file.Commit()) {
        error = "Cannot write the file " + path + ".";
        return false;
    }
    return true;
}

bool cdiReadNifti(const std::string& path, cdiScalarDataset& volume, std::string& error)
{
    cdiNiftiGeometry geometry;
    return cdiReadNifti(path, volume, geometry, error);
}

bool cdiReadNifti(const std::string& path, cdiScalarDataset& volume, cdiNiftiGeometry& geometry,
                  std::string& error)
{
    std::error_code fsError;
    if (!std::filesystem::is_regular_file(path, fsError)) {
        error = "Cannot open the NIfTI file " + path + ".";
        return false;
    }
    Quiet();
    // Read values belong to the image and go with it.
    std::unique_ptr<nifti_image, decltype(&nifti_image_free)> image(
        nifti_image_read(path.c_str(), 0), &nifti_image_free);
    if (!image) {
        error = "The file " + path + " is no readable NIfTI file.";
        return false;
    }
    nifti_image& nim = *image;
    const int64_t nx = Dim(nim, 1), ny = Dim(nim, 2), nz = Dim(nim, 3);
    for (int axis = 4; axis <= 7; ++axis)
        if (Dim(nim, axis) > 1) {
            error = "The NIfTI file " + path + " holds more than one volume.";
            return false;
        }
    if (!cdiScalarDataset::ValidSize(nx, ny, nz)) {
        error = "The NIfTI file " + path + " has unusable sizes " + std::to_string(nx) + " x " +
                std::to_string(ny) + " x " + std::to_string(nz) + ".";
        return false;
    }
    std::string why;
    const std::uint64_t bytes =
        cdiMemory::VolumeBytes(nx, ny, nz) + static_cast<std::uint64_t>(nim.nvox) * nim.nbyper;
    if (!cdiMemory::Fits(bytes, why)) {
        error = "Not enough memory for the NIfTI file " + path + ": " + why + ".";
        return false;
    }
    switch (nim.datatype) {
    case NIFTI_TYPE_UINT8:
    case NIFTI_TYPE_INT8:
    case NIFTI_TYPE_INT16:
    case NIFTI_TYPE_UINT16:
    case NIFTI_TYPE_INT32:
    case NIFTI_TYPE_UINT32:
    case NIFTI_TYPE_INT64:
    case NIFTI_TYPE_UINT64:
    case NIFTI_TYPE_FLOAT32:
    case NIFTI_TYPE_FLOAT64:
        break;
    default:
        error = "The NIfTI file " + path + " holds values of type " +
                nifti_datatype_to_string(nim.datatype) + ", which are no real numbers.";
        return false;
    }
    if (nifti_image_load(&nim) < 0 || !nim.data) {
        error = "The values of the NIfTI file " + path + " are missing or damaged.";
        return false;
    }
    const double toMm = ToMm(nim.xyz_units);
    const auto spacing = [&](double d) { return d > 0.0 && std::isfinite(d) ? d * toMm : 1.0; };
    cdiScalarDataset result;
    if (!result.SetSize(static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz),
                        spacing(nim.dx), spacing(nim.dy), spacing(nim.dz))) {
        error = "The NIfTI file " + path + " has unusable sizes.";
        return false;
    }
    double* values = result.Data();
    ConvertValues(nim, result.Size(), values);
    if (nim.scl_slope != 0.0 && std::isfinite(nim.scl_slope) && std::isfinite(nim.scl_inter) &&
        !(nim.scl_slope == 1.0 && nim.scl_inter == 0.0))
        for (std::size_t i = 0; i < result.Size(); ++i)
            values[i] = values[i] * nim.scl_slope + nim.scl_inter;
    geometry.voxelMm[0] = result.Getdelx();
    geometry.voxelMm[1] = result.Getdely();
    geometry.voxelMm[2] = result.Getdelz();
    geometry.description = nim.descrip;
    // nifticlib turns the sform (or else the qform) into sto_xyz (qto_xyz), in
    // the file's unit of length.
    const nifti_dmat44* affine =
        nim.sform_code > 0 ? &nim.sto_xyz : (nim.qform_code > 0 ? &nim.qto_xyz : nullptr);
    geometry.hasAffine = affine != nullptr;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            geometry.affine[row][column] = affine ? affine->m[row][column] * toMm : 0.0;
    volume.Swap(result);
    return true;
}

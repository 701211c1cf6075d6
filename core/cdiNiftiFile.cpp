// NIfTI-1 volume files: written from the volume in memory (the header laid out by nifticlib,
// values compressed by libdeflate), read through nifticlib.
#include "cdiNiftiFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <vector>

#include <libdeflate.h>

#include "cdiAtomicFile.h"
#include "cdiMemory.h"

#define HAVE_ZLIB 1
#include "nifti2_io.h"

namespace {

// Bytes of a NIfTI-1 header, and where the values of a single file start: the
// header, then four bytes that say "no extensions".
constexpr std::size_t HeaderBytes = 348;
constexpr std::size_t SingleFileDataOffset = 352;

// nifticlib reports its own errors on stderr unless told not to; our callers
// report them in one line of their own.
void Quiet()
{
    nifti_set_debug_level(0);
}

// An image without values of its own (none are ever attached to it for writing).
struct NiftiImageFree {
    void operator()(nifti_image* image) const
    {
        image->data = nullptr;
        nifti_image_free(image);
    }
};
using NiftiImagePtr = std::unique_ptr<nifti_image, NiftiImageFree>;

// Why nifticlib could not read a file, found by looking at its bytes as a
// NIfTI-1 single file (.nii, .nii.gz): what the header says against what the
// file holds. A short reason to follow "is no readable NIfTI file: ".
std::string UnreadableReason(const std::string& path)
{
    znzFile file = znzopen(path.c_str(), "rb", 1);
    if (znz_isnull(file))
        return "it cannot be opened";
    unsigned char header[HeaderBytes] = {};
    const std::size_t got = znzread(header, 1, HeaderBytes, file);
    // The bytes after the header, counted as far as they go.
    std::size_t rest = 0;
    unsigned char buffer[1 << 16];
    for (std::size_t n = 0; (n = znzread(buffer, 1, sizeof buffer, file)) > 0;)
        rest += n;
    znzclose(file);
    if (got < HeaderBytes)
        return got == 0 ? "it is empty, or no gzip stream where its name ends in .gz"
                        : "it holds " + std::to_string(got) + " bytes, fewer than the " +
                              std::to_string(HeaderBytes) + " of a NIfTI-1 header";
    auto word = [&](std::size_t at, std::size_t bytes, bool swapped) {
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < bytes; ++k)
            value |= static_cast<std::uint64_t>(header[at + (swapped ? bytes - 1 - k : k)])
                     << (8 * k);
        return value;
    };
    // Either byte order: the header's first field is its own size.
    const bool little = word(0, 4, false) == HeaderBytes;
    const bool big = word(0, 4, true) == HeaderBytes;
    if (!little && !big) {
        if (word(0, 4, false) == 540 || word(0, 4, true) == 540)
            return "its NIfTI-2 header could not be read";
        return "its first four bytes do not give the header size 348 (is it a NIfTI file?)";
    }
    const bool swapped = big;
    if (std::memcmp(header + 344, "n+1", 4) != 0 && std::memcmp(header + 344, "ni1", 4) != 0)
        return "its header lacks the magic 'n+1' (or 'ni1') at byte 344";
    const auto dimensions = static_cast<std::int16_t>(word(40, 2, swapped));
    if (dimensions < 1 || dimensions > 7)
        return "its header gives " + std::to_string(dimensions) + " dimensions, not 1 to 7";
    std::uint64_t values = 1;
    for (int axis = 1; axis <= dimensions; ++axis) {
        const auto size = static_cast<std::int16_t>(word(40 + 2 * axis, 2, swapped));
        if (size < 1)
            return "its header gives a size of " + std::to_string(size) + " along axis " +
                   std::to_string(axis);
        values *= static_cast<std::uint64_t>(size);
    }
    const auto bitsPerValue = static_cast<std::int16_t>(word(72, 2, swapped));
    const std::uint32_t offsetBits = static_cast<std::uint32_t>(word(108, 4, swapped));
    float offset = 0.0f;
    std::memcpy(&offset, &offsetBits, sizeof offset);
    if (bitsPerValue < 1 || bitsPerValue % 8 != 0)
        return "its header gives " + std::to_string(bitsPerValue) + " bits a value";
    const std::uint64_t needed = values * static_cast<std::uint64_t>(bitsPerValue / 8);
    const double start = std::max(static_cast<double>(offset), static_cast<double>(HeaderBytes));
    const std::uint64_t have = HeaderBytes + rest;
    if (static_cast<double>(have) < start + static_cast<double>(needed))
        return "its values end early: the header announces " + std::to_string(needed) +
               " bytes of values from byte " + std::to_string(static_cast<std::uint64_t>(start)) +
               ", the file holds " + std::to_string(have) + " bytes in all";
    return "its header is not one nifticlib accepts (data type " +
           std::to_string(static_cast<std::int16_t>(word(70, 2, swapped))) + ")";
}

bool EndsWith(const std::string& text, const std::string& end)
{
    if (text.size() < end.size())
        return false;
    return std::equal(end.rbegin(), end.rend(), text.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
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

bool cdiIsCompressedName(const std::string& path)
{
    return EndsWith(path, ".gz");
}

namespace {

// The 348 bytes of the header and the four of the extension flag, laid out by
// nifticlib from an image that describes the volume; false with why when the
// volume or its voxel sizes cannot be described.
bool MakeHeader(const cdiScalarDataset& volume, const cdiNiftiGeometry& geometry,
                unsigned char (&bytes)[SingleFileDataOffset], std::string& why)
{
    if (!volume.HasData()) {
        why = "the volume holds no values";
        return false;
    }
    for (double mm : geometry.voxelMm)
        if (!(mm > 0.0) || !std::isfinite(mm)) {
            why = "voxel sizes must be positive";
            return false;
        }
    Quiet();
    const int64_t dims[8] = {3, volume.GetNx(), volume.GetNy(), volume.GetNz(), 1, 1, 1, 1};
    NiftiImagePtr image(nifti_make_new_nim(dims, NIFTI_TYPE_FLOAT64, 0));
    if (!image) {
        why = "no NIfTI header could be made";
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
    nim.iname_offset = SingleFileDataOffset; // a single file: the values follow the flag

    nifti_1_header header{};
    if (nifti_convert_nim2n1hdr(&nim, &header) != 0) {
        why = "no NIfTI header could be made";
        return false;
    }
    static_assert(sizeof header == HeaderBytes, "the NIfTI-1 header is 348 bytes");
    std::memset(bytes, 0, sizeof bytes); // the extension flag: no extensions
    std::memcpy(bytes, &header, sizeof header);
    return true;
}

// Puts bytes on the stream; false with the system's reason when they did not all go.
bool Put(std::ostream& out, const void* bytes, std::size_t count, std::string& why)
{
    errno = 0;
    const std::streamsize put = out.good() ? out.rdbuf()->sputn(static_cast<const char*>(bytes),
                                                                static_cast<std::streamsize>(count))
                                           : 0;
    if (put == static_cast<std::streamsize>(count))
        return true;
    why = errno != 0 ? std::strerror(errno) : "the write failed";
    out.setstate(std::ios::badbit);
    return false;
}

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

} // namespace

bool cdiWriteNifti(std::ostream& out, const cdiScalarDataset& volume,
                   const cdiNiftiGeometry& geometry, bool compressed,
                   const cdiNiftiWriteOptions& options, std::string& why)
{
    unsigned char header[SingleFileDataOffset];
    if (!MakeHeader(volume, geometry, header, why))
        return false;
    const auto* values = reinterpret_cast<const unsigned char*>(volume.Data());
    const std::size_t valueBytes = volume.Size() * sizeof(double);
    const std::size_t member = static_cast<std::size_t>(cdiNiftiWriteOptions::MemberBytes);
    const auto stopped = [&] {
        if (options.stop && options.stop()) {
            why = "stopped";
            return true;
        }
        return false;
    };
    if (!compressed) {
        if (!Put(out, header, sizeof header, why))
            return false;
        for (std::size_t at = 0; at < valueBytes; at += member)
            if (stopped() || !Put(out, values + at, std::min(member, valueBytes - at), why))
                return false;
        return true;
    }
    const int level = std::clamp(options.level, 1, 12);
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(level));
    // Level 0 makes valid gzip members of stored blocks: for values that do not compress.
    std::unique_ptr<libdeflate_compressor, CompressorFree> storer(libdeflate_alloc_compressor(0));
    if (!compressor || !storer) {
        why = "out of memory";
        return false;
    }
    std::vector<unsigned char> packed(
        std::max(libdeflate_gzip_compress_bound(compressor.get(), std::max(member, sizeof header)),
                 libdeflate_gzip_compress_bound(storer.get(), std::max(member, sizeof header))));
    // One member for the header, then one per MiB of values: each is a whole gzip
    // stream, and their series is the file's bytes.
    const auto putMember = [&](libdeflate_compressor* with, const unsigned char* bytes,
                               std::size_t count) {
        const std::size_t size =
            libdeflate_gzip_compress(with, bytes, count, packed.data(), packed.size());
        if (size == 0) {
            why = "the values could not be compressed";
            return false;
        }
        return Put(out, packed.data(), size, why);
    };
    // Magnitudes and phases with noise shrink by a few per cent at any level: a
    // member whose first part does not shrink below StoreAbove of its size is
    // stored as it is, which costs a copy instead of a compression. The choice
    // follows the values alone, so the bytes are the same on any thread.
    constexpr std::size_t SampleBytes = 64 << 10;
    constexpr double StoreAbove = 0.9;
    const auto compressible = [&](const unsigned char* bytes, std::size_t count) {
        const std::size_t sample = std::min(count, SampleBytes);
        const std::size_t size =
            libdeflate_gzip_compress(compressor.get(), bytes, sample, packed.data(), packed.size());
        return size != 0 && static_cast<double>(size) < StoreAbove * static_cast<double>(sample);
    };
    if (!putMember(compressor.get(), header, sizeof header))
        return false;
    for (std::size_t at = 0; at < valueBytes; at += member) {
        const std::size_t count = std::min(member, valueBytes - at);
        if (stopped())
            return false;
        libdeflate_compressor* with =
            compressible(values + at, count) ? compressor.get() : storer.get();
        if (!putMember(with, values + at, count))
            return false;
    }
    return true;
}

bool cdiWriteNiftiUnplaced(cdiAtomicFile& file, const std::string& name,
                           const cdiScalarDataset& volume, const cdiNiftiGeometry& geometry,
                           const cdiNiftiWriteOptions& options, std::string& error)
{
    const auto cannot = [&](const std::string& why) {
        error = "Cannot write the file " + name + (why.empty() ? "" : ": " + why) + ".";
        return false;
    };
    if (!file.IsOpen())
        return cannot(file.Error().empty() ? "it cannot be created" : file.Error());
    std::string why;
    if (!cdiWriteNifti(file.Stream(), volume, geometry, cdiIsCompressedName(name), options, why))
        return cannot(why);
    if (!file.Close())
        return cannot(file.Error());
    return true;
}

bool cdiWriteNifti(const std::string& path, const cdiScalarDataset& volume,
                   const cdiNiftiGeometry& geometry, const cdiNiftiWriteOptions& options,
                   std::string& error)
{
    // Refused before a file is made, so that an earlier one stays as it was.
    unsigned char header[SingleFileDataOffset];
    std::string why;
    if (!MakeHeader(volume, geometry, header, why)) {
        error = "Cannot write the file " + path + ": " + why + ".";
        return false;
    }
    cdiAtomicFile file(path);
    if (!cdiWriteNiftiUnplaced(file, path, volume, geometry, options, error))
        return false;
    if (!file.Place()) {
        error = "Cannot write the file " + path +
                (file.Error().empty() ? "" : ": " + file.Error()) + ".";
        return false;
    }
    return true;
}

bool cdiWriteNifti(const std::string& path, const cdiScalarDataset& volume,
                   const cdiNiftiGeometry& geometry, std::string& error)
{
    return cdiWriteNifti(path, volume, geometry, cdiNiftiWriteOptions(), error);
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
        error = "The file " + path + " is no readable NIfTI file: " + UnreadableReason(path) + ".";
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

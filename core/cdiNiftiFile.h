// NIfTI-1 volume files (.nii, .nii.gz): writes a volume with its geometry, reads one back.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "cdiScalarDataset.h"

class cdiAtomicFile;

// What a NIfTI file says besides the values.
struct cdiNiftiGeometry {
    // Voxel sizes in millimetres along x, y and z.
    double voxelMm[3] = {1.0, 1.0, 1.0};
    // Free text of at most 79 characters, such as "Jz [A/m^2]".
    std::string description;
    // Read only: where voxel (i, j, k) lies in mm, (x, y, z) = affine * (i, j, k, 1),
    // from the sform, else the qform; hasAffine is false when the file has neither.
    bool hasAffine = false;
    double affine[3][4] = {};
};

// How a NIfTI file is written.
struct cdiNiftiWriteOptions {
    // The gzip level (libdeflate's 1, fastest, to 12) of a compressed file.
    int level = DefaultLevel;
    // Asked between pieces of the file (a MiB of values each); when it returns
    // true the write gives up and no file is put in place.
    std::function<bool()> stop;

    // Chosen by measuring a run's outputs: see the README.
    static constexpr int DefaultLevel = 1;
    // Values per gzip member: a compressed file is a series of gzip members (as
    // gzip, zlib, nibabel and every NIfTI reader read them), each a MiB of values.
    static constexpr long long MemberBytes = 1 << 20;
};

// Writes the volume as a single-file NIfTI-1 image of float64 values, gzip
// compressed when path ends in ".gz". The values are stored exactly, in the
// volume's own order (x fastest). The qform and the sform (both "scanner
// anatomical") put x to the right, y upwards with row 0 at the top, and z
// towards the head, with the middle of the field of view at (0, 0, 0) mm: a
// NIfTI viewer then shows a slice as this program's viewer does.
//
// The file is written under a temporary name in the same folder, synced and only
// then renamed over path, so a failed write leaves an earlier file as it was.
// False with a one-line reason in error otherwise ("Cannot write the file
// PATH: No space left on device.").
bool cdiWriteNifti(const std::string& path, const cdiScalarDataset& volume,
                   const cdiNiftiGeometry& geometry, std::string& error);
bool cdiWriteNifti(const std::string& path, const cdiScalarDataset& volume,
                   const cdiNiftiGeometry& geometry, const cdiNiftiWriteOptions& options,
                   std::string& error);

// The same into an atomic file opened for the path, which is closed but not put in
// place: the caller calls its Place (on another thread, say). name is what the
// error names; compression follows it.
bool cdiWriteNiftiUnplaced(cdiAtomicFile& file, const std::string& name,
                           const cdiScalarDataset& volume, const cdiNiftiGeometry& geometry,
                           const cdiNiftiWriteOptions& options, std::string& error);

// The file's bytes on a stream: the 348-byte header, four bytes that say "no
// extensions", the values; as gzip members when compressed. False with the
// reason (without the file's name) in why; the system's words for a failed write.
bool cdiWriteNifti(std::ostream& out, const cdiScalarDataset& volume,
                   const cdiNiftiGeometry& geometry, bool compressed,
                   const cdiNiftiWriteOptions& options, std::string& why);

// Reads a NIfTI-1 or NIfTI-2 file (.nii, .nii.gz; a .hdr/.img pair too) of one
// volume into volume, sized from the header, with the header's voxel sizes in
// millimetres as the volume's spacings. Values of any real type are converted to
// double with the header's scaling applied. False with a one-line reason in
// error, volume unchanged, when the file cannot be read, holds more than one
// volume or complex values, or does not fit into memory.
bool cdiReadNifti(const std::string& path, cdiScalarDataset& volume, std::string& error);

// The same, also giving the header's geometry (voxel sizes in mm and descrip).
bool cdiReadNifti(const std::string& path, cdiScalarDataset& volume, cdiNiftiGeometry& geometry,
                  std::string& error);

// True when the name ends in .nii or .nii.gz (any case).
bool cdiIsNiftiName(const std::string& path);
// True when it ends in .gz (any case): the file is written compressed.
bool cdiIsCompressedName(const std::string& path);

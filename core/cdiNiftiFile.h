// NIfTI-1 volume files (.nii, .nii.gz): writes a volume with its geometry, reads one back.
#pragma once

#include <string>

#include "cdiScalarDataset.h"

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

// Writes the volume as a single-file NIfTI-1 image of float64 values, gzip
// compressed when path ends in ".gz". The values are stored exactly, in the
// volume's own order (x fastest). The qform and the sform (both "scanner
// anatomical") put x to the right, y upwards with row 0 at the top, and z
// towards the head, with the middle of the field of view at (0, 0, 0) mm: a
// NIfTI viewer then shows a slice as this program's viewer does.
//
// The file is written under a temporary name in the same folder, read back and
// compared, and only then renamed over path, so a failed write leaves an earlier
// file as it was. False with a one-line reason in error otherwise.
bool cdiWriteNifti(const std::string& path, const cdiScalarDataset& volume,
                   const cdiNiftiGeometry& geometry, std::string& error);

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

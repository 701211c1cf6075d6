// Where a pane's voxels lie in millimetres, so that panes of different sizes
// can be matched by position rather than by voxel index.
#pragma once

// Voxel (i, j, k), counted from 0 and taken at its centre, lies at
// affine * (i, j, k, 1) mm, as NIfTI files say. Positions between voxel
// centres are fractions of an index.
class cdiPaneSpace {
  public:
    // No geometry: panes are matched by index.
    cdiPaneSpace() = default;
    // From a NIfTI file's qform or sform.
    static cdiPaneSpace FromAffine(const double (*affine)[4]);
    // The layout the run's NIfTI copies use: voxel (x, y, z) at
    // ((x - (nx-1)/2) dx, -(y - (ny-1)/2) dy, (z - (nz-1)/2) dz) mm. Sizes or
    // spacings that are not positive give no geometry.
    static cdiPaneSpace Centred(int nx, int ny, int nz, double dx, double dy, double dz);

    // Whether the file gave a position for its voxels.
    bool Located() const { return located; }
    // The matrix itself (all 0 without geometry).
    void Affine(double out[3][4]) const;
    // The position of voxel (x, y, z), in mm.
    void ToMm(double x, double y, double z, double mm[3]) const;
    // The voxel (as fractions of an index) at a position in mm; false without
    // geometry or for an affine that has no inverse.
    bool ToVoxel(const double mm[3], double& x, double& y, double& z) const;

  private:
    bool located = false;
    double affine[3][4] = {};
};

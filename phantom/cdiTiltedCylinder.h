// A phantom with a known three-dimensional current: a uniform current in a long cylinder
// tilted from z.
#pragma once

#include "cdiScalarDataset.h"

// The object is a long cylinder of radius R whose axis passes through the middle of the
// volume (right of the masks' noise box) in the direction
// n = (sin t cos a, sin t sin a, cos t), tilted by t from z towards the azimuth a
// (Azimuth, so that Jx and Jy both differ from 0). It carries the uniform current
// density J = J0 n; inside it B = (mu0 / 2) J x r, r from any point of the axis, so
// that every field component is linear in position and every derivative template
// gives the exact derivative where it stays inside. Voxels are cubes: the slice
// spacing equals the in-plane spacing. Lengths in metres, J in A/m^2, B in tesla.
class cdiTiltedCylinder {
  public:
    static constexpr double Azimuth = 30.0; // degrees from x towards y
    // The axis moves across the slices; a tilt that leaves a radius under this many
    // voxels is refused.
    static constexpr double MinRadiusVoxels = 4.0;

    cdiTiltedCylinder(int nx, int ny, int nz, double fov, double tiltDegrees);

    // Why these sizes and tilt make no usable cylinder ("" when they do).
    std::string Problem() const;

    double Spacing() const { return spacing; }
    double RadiusVoxels() const { return radius / spacing; }
    bool Inside(int x, int y, int z) const;
    // The field at voxel (x, y, z), inside or out (the formula of the inside).
    void Field(int x, int y, int z, double b[3]) const;
    // The current density: J0 n inside, 0 outside; component 0, 1, 2 is x, y, z.
    cdiScalarDataset Truth(int component) const;
    // The exact field component (0, 1, 2) of every voxel.
    cdiScalarDataset FieldMap(int component) const;

  private:
    // Position of voxel (x, y, z) relative to the axis point, in metres.
    void Offset(int x, int y, int z, double r[3]) const;

    int nx, ny, nz;
    double spacing;
    double tilt; // radians
    double axis[3];
    double centre[3]; // voxels
    double radius;    // metres
    double current;   // J0
};

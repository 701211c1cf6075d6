// A phantom with a known three-dimensional current: a uniform current in a long cylinder
// tilted from z.
#include "cdiTiltedCylinder.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "cdiConstants.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
// The cylinder's cross-sections fill this fraction of the room they may take.
constexpr double Fill = 0.85;
// Largest half phase step per voxel of any field component (each cycle's excursion),
// so that neighbours stay well under pi apart and neighbouring slices' field maps
// differ by far less than a period.
constexpr double MaxHalfPhaseStep = 0.3;
// Gamma and Tc of the phantoms.
constexpr double Gamma = 42.576e6;
constexpr double Tc = 0.02;

} // namespace

cdiTiltedCylinder::cdiTiltedCylinder(int nx_, int ny_, int nz_, double fov, double tiltDegrees)
    : nx(std::max(1, nx_)), ny(std::max(1, ny_)), nz(std::max(1, nz_))
{
    spacing = fov / nx;
    tilt = tiltDegrees * Pi / 180.0;
    const double azimuth = Azimuth * Pi / 180.0;
    axis[0] = std::sin(tilt) * std::cos(azimuth);
    axis[1] = std::sin(tilt) * std::sin(azimuth);
    axis[2] = std::cos(tilt);
    const int boxEnd = nx >= 48 ? cdiConstants::MaskBoxEnd + 1 : 0;
    // Off the voxel grid by a fraction, so that no voxel sits exactly on the axis.
    centre[0] = (boxEnd + nx) / 2.0 + 0.25;
    centre[1] = ny / 2.0 + 0.35;
    centre[2] = (nz - 1) / 2.0;
    // The axis moves by tan(t) voxels per slice along the azimuth; a cross-section is an
    // ellipse of half-axes R and R / cos(t).
    const double halfLength = (nz - 1) / 2.0;
    const double moveX = std::fabs(axis[0] / axis[2]) * halfLength;
    const double moveY = std::fabs(axis[1] / axis[2]) * halfLength;
    const double roomX = std::min(centre[0] - boxEnd, nx - centre[0]) - 1.0 - moveX;
    const double roomY = std::min(centre[1], ny - centre[1]) - 1.0 - moveY;
    radius = Fill * std::cos(tilt) * std::min(roomX, roomY) * spacing;
    const double k = Gamma * cdiConstants::TwoPi * Tc;
    // Each component of (mu0 / 2) J0 n x r changes by at most mu0 J0 / 2 per metre.
    current = MaxHalfPhaseStep * 4.0 / (k * cdiConstants::Mu0 * spacing);
}

std::string cdiTiltedCylinder::Problem() const
{
    if (!(tilt >= 0.0 && tilt < Pi / 2.0))
        return "the tilt must be at least 0 and less than 90 degrees";
    if (!(radius / spacing >= MinRadiusVoxels))
        return "a cylinder tilted so far leaves the volume: its radius would be under " +
               std::to_string(static_cast<int>(MinRadiusVoxels)) +
               " voxels (give more voxels per slice, fewer slices or less tilt)";
    return std::string();
}

void cdiTiltedCylinder::Offset(int x, int y, int z, double r[3]) const
{
    r[0] = (x - centre[0]) * spacing;
    r[1] = (y - centre[1]) * spacing;
    r[2] = (z - centre[2]) * spacing;
}

bool cdiTiltedCylinder::Inside(int x, int y, int z) const
{
    double r[3];
    Offset(x, y, z, r);
    const double along = r[0] * axis[0] + r[1] * axis[1] + r[2] * axis[2];
    const double across2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] - along * along;
    return across2 < radius * radius;
}

void cdiTiltedCylinder::Field(int x, int y, int z, double b[3]) const
{
    double r[3];
    Offset(x, y, z, r);
    const double f = cdiConstants::Mu0 * current / 2.0;
    b[0] = f * (axis[1] * r[2] - axis[2] * r[1]);
    b[1] = f * (axis[2] * r[0] - axis[0] * r[2]);
    b[2] = f * (axis[0] * r[1] - axis[1] * r[0]);
}

cdiScalarDataset cdiTiltedCylinder::Truth(int component) const
{
    cdiScalarDataset j(nx, ny, nz, spacing, spacing, spacing);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                if (Inside(x, y, z))
                    j.SetValue(x, y, z, current * axis[component]);
    return j;
}

cdiScalarDataset cdiTiltedCylinder::FieldMap(int component) const
{
    cdiScalarDataset field(nx, ny, nz, spacing, spacing, spacing);
    double b[3];
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                Field(x, y, z, b);
                field.SetValue(x, y, z, b[component]);
            }
    return field;
}

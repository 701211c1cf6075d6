// The current from Bz alone: the keys of a Bz-only run read and checked, the leads' field
// and the background taken off, the in-plane current and the projected current density.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "cdiConduction.h"
#include "cdiScalarDataset.h"

class cdiVariables;

namespace cdiBzCurrent {

using Point = std::array<double, 3>;

// The highest order of the per-slice background polynomial.
constexpr int MaxBackgroundOrder = 3;
// An electrode may lie this many voxels (in its slice) outside the object: it is then
// taken at the object's nearest voxel, since electrodes sit on the object's edge.
constexpr double ElectrodeReach = 2.5;

// "x y z" (three finite numbers, nothing else) into point; false otherwise.
bool ParsePoint(const std::string& text, Point& point);
// The bz_background_order key: empty or "none" is -1 (no fit), "0" to "3" the order.
bool ParseBackgroundOrder(const std::string& text, int& order);
// The leads' path from a text file: one point (x y z, mm) a line; blank lines and lines
// starting with # are passed over. At least two points. False with a one-line reason.
bool ReadWire(const std::string& path, std::vector<Point>& points, std::string& error);

// The Bz-only keys of a run: the electrodes as voxel indices (rounded), the current.
struct Keys {
    Point electrodeMm[2] = {};
    double current = 0.0; // A, of one cycle
    int backgroundOrder = -1;
    std::vector<Point> wireMm; // empty: no leads' path given
};
// The problems of a Bz-only run's keys, one line each, for the run's plan; keys gets
// what could be read. wirePath is leads_wire_file as a path in the run's folder.
std::vector<std::string> Problems(const cdiVariables& vars, int nx, int ny, int nz, double dx,
                                  double dy, double dz, const std::string& wirePath, Keys& keys);

// A point in mm (the images' frame) as the nearest voxel's indices, with spacings in metres.
std::array<int, 3> VoxelOf(const Point& mm, double dx, double dy, double dz);

// The voxel of mask (nonzero inside) nearest to (x, y) in slice z, within reach voxels;
// false when there is none.
bool NearestInside(const cdiScalarDataset& mask, int x, int y, int z, double reach, int& foundX,
                   int& foundY);
// The object: in each slice, the voxels of mask connected (4-neighbours) to (x, y) of
// that slice, or to the nearest mask voxel within ElectrodeReach; 1 inside, 0 outside.
cdiScalarDataset ObjectOf(const cdiScalarDataset& mask, int x, int y);
// Voxels of region (nonzero) whose 8 neighbours in the slice are inside it too.
cdiScalarDataset Eroded(const cdiScalarDataset& region);

// Fits, in each slice, a polynomial in x and y of the order given (0 to 3) to field over
// the voxels of reference and subtracts it from field at every voxel of within. False,
// with the reason, when a slice has fewer reference voxels than terms; field is then
// left as it was. fitted gets the number of reference voxels used.
bool RemoveBackground(cdiScalarDataset& field, const cdiScalarDataset& reference,
                      const cdiScalarDataset& within, int order, long long& fitted,
                      std::string& error);

// Method (a), a current uniform along z: Jx = (1/mu0) dBz/dy, Jy = -(1/mu0) dBz/dx with the
// run's 3 x 3 derivative templates, inside region, 0 elsewhere.
void InPlane(const cdiScalarDataset& bz, const cdiScalarDataset& region, cdiScalarDataset& jx,
             cdiScalarDataset& jy);
// Their variances from the variances of independent field values, inside region.
void InPlaneVariance(const cdiScalarDataset& varBz, const cdiScalarDataset& region,
                     cdiScalarDataset& varJx, cdiScalarDataset& varJy);
// |J| = sqrt(Jx^2 + Jy^2) and, given variances, its own to first order (0 where |J| is 0).
void Magnitude(const cdiScalarDataset& jx, const cdiScalarDataset& jy, cdiScalarDataset& magnitude);
void MagnitudeVariance(const cdiScalarDataset& jx, const cdiScalarDataset& jy,
                       const cdiScalarDataset& varJx, const cdiScalarDataset& varJy,
                       cdiScalarDataset& varMagnitude);

// An electrode at point p (voxel units, x and y) of slice 0 of mask as sources of the
// forward model: its current shared by the mask's voxels within 1.5 voxels of p, each by
// 1.5 less its distance; the nearest voxel within ElectrodeReach when none is that close
// (false, with the reason, when there is none), added to electrodes.
bool ElectrodeSources(const cdiScalarDataset& mask, const std::array<double, 2>& p, double current,
                      std::vector<cdiElectrode>& electrodes, std::string& error);

// Method (b), the projected current density of Park, Lee and Kwon (2007), each slice as
// a 2-D object uniform along z: J0 of the object with uniform conductivity and the
// electrodes' current (current / nz per slice, entering at a, leaving at b: x and y in
// voxels, each shared by the object's voxels within 1.5 voxels of it), alpha with
// lap(alpha) = lap(Bz) - mu0 curl(J0) inside the eroded object, 0 on its edge, and
// J_P = J0 + (1/mu0)(dalpha/dy, -dalpha/dx) inside region.
struct Projected {
    bool ok = false;
    std::string error;
    cdiScalarDataset jx, jy;
    cdiScalarDataset jx0, jy0; // the uniform model's current
    int iterations = 0;        // the most of any slice's solves
};
Projected ProjectedCurrent(const cdiScalarDataset& bz, const cdiScalarDataset& object,
                           const cdiScalarDataset& region, const std::array<double, 2>& a,
                           const std::array<double, 2>& b, double current, int threads = 1);

} // namespace cdiBzCurrent

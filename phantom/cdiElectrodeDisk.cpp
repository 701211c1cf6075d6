// A long cylinder with two line electrodes on its edge in closed form, and a wire's Bz.
#include "cdiElectrodeDisk.h"

#include <cmath>
#include <complex>

#include "cdiConstants.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// The angle of p - e measured from the inward normal at the edge point e (centre c):
// within (-pi/2, pi/2) inside the disk, its cut along the outward normal.
double AngleFrom(double px, double py, double ex, double ey, double cx, double cy)
{
    const std::complex<double> fromEdge(px - ex, py - ey);
    const std::complex<double> inward(cx - ex, cy - ey);
    return std::arg(fromEdge * std::conj(inward));
}

} // namespace

cdiElectrodeDisk::cdiElectrodeDisk(double centreX, double centreY, double radius, double angleA,
                                   double angleB, double currentPerLength, double conductivity)
    : cx(centreX), cy(centreY), r(radius), ax(centreX + radius * std::cos(angleA)),
      ay(centreY + radius * std::sin(angleA)), bx(centreX + radius * std::cos(angleB)),
      by(centreY + radius * std::sin(angleB)), perLength(currentPerLength), sigma(conductivity)
{
    // psi is constant along each arc of the edge; the arc from b to a counter-clockwise
    // holds its midpoint.
    double from = angleB, to = angleA;
    while (to <= from)
        to += 2.0 * Pi;
    const double middle = (from + to) / 2.0;
    offset = RawStream(cx + r * std::cos(middle), cy + r * std::sin(middle));
}

bool cdiElectrodeDisk::Inside(double x, double y) const
{
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
}

double cdiElectrodeDisk::Potential(double x, double y) const
{
    return perLength / (Pi * sigma) *
           std::log(std::hypot(x - bx, y - by) / std::hypot(x - ax, y - ay));
}

void cdiElectrodeDisk::Current(double x, double y, double& jx, double& jy) const
{
    // J = (I'/pi) ((p - a)/|p - a|^2 - (p - b)/|p - b|^2): out of a, into b.
    const double da = (x - ax) * (x - ax) + (y - ay) * (y - ay);
    const double db = (x - bx) * (x - bx) + (y - by) * (y - by);
    jx = perLength / Pi * ((x - ax) / da - (x - bx) / db);
    jy = perLength / Pi * ((y - ay) / da - (y - by) / db);
}

double cdiElectrodeDisk::RawStream(double x, double y) const
{
    // The harmonic conjugate of (I'/pi) ln|p - a|, less that of b's.
    return perLength / Pi * (AngleFrom(x, y, ax, ay, cx, cy) - AngleFrom(x, y, bx, by, cx, cy));
}

double cdiElectrodeDisk::StreamFunction(double x, double y) const
{
    return RawStream(x, y) - offset;
}

double cdiElectrodeDisk::Bz(double x, double y) const
{
    return cdiConstants::Mu0 * StreamFunction(x, y);
}

double cdiWirePathBz(const std::vector<std::array<double, 3>>& path, double current, double x,
                     double y, double z)
{
    double bz = 0.0;
    for (std::size_t s = 0; s + 1 < path.size(); ++s) {
        const auto& p = path[s];
        const auto& q = path[s + 1];
        const double l[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        const double length = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        if (!(length > 0.0))
            continue;
        const double u[3] = {l[0] / length, l[1] / length, l[2] / length};
        const double a[3] = {x - p[0], y - p[1], z - p[2]};
        const double b[3] = {x - q[0], y - q[1], z - q[2]};
        // u x a: the direction of B times the distance from the line.
        const double c[3] = {u[1] * a[2] - u[2] * a[1], u[2] * a[0] - u[0] * a[2],
                             u[0] * a[1] - u[1] * a[0]};
        const double d2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
        const double na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        const double nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        if (!(d2 > 1e-30) || !(na > 0.0) || !(nb > 0.0))
            continue; // on the wire's line: no field of this segment is defined there
        const double cosines = (u[0] * a[0] + u[1] * a[1] + u[2] * a[2]) / na -
                               (u[0] * b[0] + u[1] * b[1] + u[2] * b[2]) / nb;
        bz += cdiConstants::Mu0 * current / (4.0 * Pi) * c[2] / d2 * cosines;
    }
    return bz;
}

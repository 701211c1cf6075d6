// Synthetic CDI dataset, the model: analytic field maps, the coils, the images and their
// k-space. Its writers are cdiPhantomWriter.cpp and cdiPhantomIsmrmrd.cpp.
#include "cdiPhantom.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cdiBzCurrent.h"
#include "cdiConduction.h"
#include "cdiConstants.h"
#include "cdiFFT.h"
#include "cdiVectorCurrent.h"

namespace {

// The pipeline's own two pi and mu0, so that the phantom's phases give its Jz.
using cdiConstants::Mu0;
using cdiConstants::TwoPi;
constexpr double Pi = 3.14159265358979323846;

// The disk stays right of the masks' noise box.
constexpr int NoiseBoxEnd = cdiConstants::MaskBoxEnd;
// The disk fills this fraction of the free room.
constexpr double DiskFill = 0.85;
// max over u of (1 - exp(-u^2/2)) / u: the field's peak is 0.4513 mu0 J0 s.
constexpr double PeakFieldFactor = 0.4513;
// Largest half phase of the field (each cycle's excursion) and largest phase
// step per voxel it may cause at the centre, so that neighbours stay well under pi.
constexpr double MaxFieldPhase = 1.25 * Pi;
constexpr double MaxFieldPhaseStep = 0.3;
// The background phase has a quadratic part about the disk's centre whose phase
// step per voxel at the disk's edge is this: it spreads the k-space, so that the
// 16-bit scaling keeps more of the image's precision.
constexpr double EdgeChirpStep = 0.4;
// J0 of slice z is J0 (1 + SliceGrowth z / nz).
constexpr double SliceGrowth = 0.25;

// Where the coils sit: on a circle about the middle of the field of view, this far
// from it (in fields of view), the first one turned by a quarter of a right angle.
constexpr double CoilDistance = 0.6;
constexpr double CoilTurn = Pi / 8.0;
// How far a coil sees: its sensitivity falls as exp(-d^2 / 2 w^2), d and w in fields
// of view; broad, so that every coil sees the whole object.
constexpr double CoilWidth = 1.0;
// The phase of a coil's sensitivity: a step between coils and a ramp away from it
// (radians per field of view).
constexpr double CoilPhaseStep = 0.8;
constexpr double CoilPhaseRamp = 1.5;
// Correlation of the noise of neighbouring coils, and of any other two.
constexpr double NeighbourCorrelation = 0.25;
constexpr double OtherCorrelation = 0.1;

// The lower Cholesky factor of a real symmetric positive definite matrix (row-major).
std::vector<double> Cholesky(const std::vector<double>& a, int n)
{
    std::vector<double> l(a.size(), 0.0);
    for (int j = 0; j < n; ++j) {
        double d = a[static_cast<std::size_t>(j) * n + j];
        for (int k = 0; k < j; ++k)
            d -= l[static_cast<std::size_t>(j) * n + k] * l[static_cast<std::size_t>(j) * n + k];
        l[static_cast<std::size_t>(j) * n + j] = std::sqrt(d);
        for (int i = j + 1; i < n; ++i) {
            double s = a[static_cast<std::size_t>(i) * n + j];
            for (int k = 0; k < j; ++k)
                s -=
                    l[static_cast<std::size_t>(i) * n + k] * l[static_cast<std::size_t>(j) * n + k];
            l[static_cast<std::size_t>(i) * n + j] = s / std::sqrt(d);
        }
    }
    return l;
}

} // namespace

cdiPhantom::cdiPhantom(const Options& o) : options(o)
{
    if (o.tiltDegrees >= 0.0) {
        options.dimensions = 3;
        tilted = std::make_shared<const cdiTiltedCylinder>(o.nx, o.ny, o.nz, FOV, o.tiltDegrees);
    }
    const int nx = std::max(1, o.nx), ny = std::max(1, o.ny);
    fovY = o.fovY > 0.0 ? o.fovY : FOV;
    dx = FOV / nx;
    dy = fovY / ny;
    // Off the voxel grid by a fraction, so that no voxel sits exactly on the axis.
    double roomX;
    if (nx >= 48) {
        centreX = (NoiseBoxEnd + 1 + nx) / 2.0 + 0.25;
        roomX = (nx - NoiseBoxEnd - 1) / 2.0;
    } else {
        centreX = nx / 2.0 + 0.25;
        roomX = nx / 2.0;
    }
    centreY = ny / 2.0 + 0.35;
    radius = DiskFill * std::min((roomX - 1.0) * dx, (ny / 2.0 - 1.0) * dy);
    width = radius / 2.0;
    const double k = Gamma * TwoPi * Tc;
    const double widthVoxels = width / std::min(dx, dy);
    // psi(r) = k/2 B(r); at the centre psi' = k mu0 J0 / 4, at the peak k/2 0.4513 mu0 J0 s.
    const double fieldPhase =
        std::min(MaxFieldPhase, MaxFieldPhaseStep * 2.0 * PeakFieldFactor * widthVoxels);
    peakCurrent = 2.0 * fieldPhase / (PeakFieldFactor * k * Mu0 * width);
    // d/dr (c r^2) = 2 c r: EdgeChirpStep at the edge, r in voxels.
    chirpRate = EdgeChirpStep / (2.0 * radius / std::min(dx, dy));
    if (o.bzOnly) {
        // The stream function spans the current per unit of length between the edge's two
        // arcs: BzPhaseRange = k mu0 I'. The cylinder's length is the slices' thickness.
        const double perLength = BzPhaseRange / (k * Mu0);
        injectedCurrent = perLength * std::max(1, o.nz) * SliceThickness;
        disk = std::make_shared<const cdiElectrodeDisk>(
            centreX * dx, centreY * dy, radius, ElectrodeAngleA * Pi / 180.0,
            ElectrodeAngleB * Pi / 180.0, perLength, BzConductivity);
        if (o.bzInclusion > 0.0)
            SolveFine();
    }
}

void cdiPhantom::SolveFine()
{
    // Fine voxel F i + F/2 has its centre on coarse voxel i's.
    const int f = FineFactor, half = FineFactor / 2;
    const int nx = options.nx * f, ny = options.ny * f;
    const double fdx = dx / f, fdy = dy / f;
    const auto px = [&](int i) { return (i - half) * fdx; };
    const auto py = [&](int j) { return (j - half) * fdy; };
    cdiScalarDataset sigma(nx, ny, 1, fdx, fdy, SliceThickness),
        mask(nx, ny, 1, fdx, fdy, SliceThickness);
    const double ix = centreX * dx + InclusionOffset * radius, iy = centreY * dy;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            if (disk->Inside(px(i), py(j))) {
                mask.SetValue(i, j, 0, 1.0);
                const bool inclusion =
                    std::hypot(px(i) - ix, py(j) - iy) < InclusionRadius * radius;
                sigma.SetValue(i, j, 0, BzConductivity * (inclusion ? options.bzInclusion : 1.0));
            }
    // The cylinder's current per slice thickness, at the electrodes' points.
    const double share = injectedCurrent / std::max(1, options.nz);
    std::vector<cdiElectrode> electrodes;
    const auto a = disk->ElectrodeA(), b = disk->ElectrodeB();
    if (!cdiBzCurrent::ElectrodeSources(mask, {a[0] / fdx + half, a[1] / fdy + half}, share,
                                        electrodes, fineProblem) ||
        !cdiBzCurrent::ElectrodeSources(mask, {b[0] / fdx + half, b[1] / fdy + half}, -share,
                                        electrodes, fineProblem))
        return;
    cdiConductionOptions solve;
    solve.slicesAlone = true;
    const cdiConductionResult model = cdiSolveConduction(sigma, mask, electrodes, solve);
    if (!model.ok) {
        fineProblem = "the inclusion's fine model: " + model.error;
        return;
    }
    // psi at the voxels' corners, from the right edge (0 there) leftwards along each row of
    // corners: psi(left) = psi(right) + Jy dx, Jy from the flux through the face between
    // the voxels below and above the corner row. The cuts from the electrodes then run
    // leftwards, outside the cylinder, and psi is 0 right of it and above and below it.
    const double* u = model.potential.Data();
    const double* s = sigma.Data();
    const double* m = mask.Data();
    std::vector<double> corner(static_cast<std::size_t>(nx + 1) * (ny + 1), 0.0);
    const auto at = [&](int i, int j) { return static_cast<std::size_t>(j) * nx + i; };
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = nx - 1; i >= 0; --i) {
            double jy = 0.0;
            const std::size_t below = at(i, j), above = at(i, j + 1);
            if (m[below] != 0.0 && m[above] != 0.0) {
                const double face = 2.0 * s[below] * s[above] / (s[below] + s[above]);
                jy = -face * (u[above] - u[below]) / fdy;
            }
            corner[static_cast<std::size_t>(j + 1) * (nx + 1) + i] =
                corner[static_cast<std::size_t>(j + 1) * (nx + 1) + i + 1] + jy * fdx;
        }
    for (cdiScalarDataset& volume : fine)
        volume.SetSize(options.nx, options.ny, options.nz, dx, dy, SliceThickness);
    for (int y = 0; y < options.ny; ++y)
        for (int x = 0; x < options.nx; ++x) {
            const int i = x * f + half, j = y * f + half;
            if (!disk->Inside(x * dx, y * dy))
                continue;
            const double psi = (corner[static_cast<std::size_t>(j) * (nx + 1) + i] +
                                corner[static_cast<std::size_t>(j) * (nx + 1) + i + 1] +
                                corner[static_cast<std::size_t>(j + 1) * (nx + 1) + i] +
                                corner[static_cast<std::size_t>(j + 1) * (nx + 1) + i + 1]) /
                               4.0;
            for (int z = 0; z < options.nz; ++z) {
                fine[0].SetValue(x, y, z, Mu0 * psi);
                fine[1].SetValue(x, y, z, model.jx.Data()[at(i, j)]);
                fine[2].SetValue(x, y, z, model.jy.Data()[at(i, j)]);
            }
        }
}

namespace {

// The vials beside a Bz-only phantom's cylinder: above and below it, this far from its
// centre and this large, in radii of the cylinder.
constexpr double VialDistance = 1.6;
constexpr double VialRadius = 0.3;
// The drift of a Bz-only phantom, as a fraction of its largest field.
constexpr double DriftFraction = 0.15;
// The leads' wire: along y, this many radii left of the centre, this far (m) above the
// middle of the slices.
constexpr double LeadsOffset = 1.4;
constexpr double LeadsHeight = 0.003;

} // namespace

bool cdiPhantom::InsideBzObject(int x, int y) const
{
    if (!disk)
        return false;
    if (disk->Inside(x * dx, y * dy))
        return true;
    for (double side : {-1.0, 1.0}) {
        const double px = x * dx - centreX * dx;
        const double py = y * dy - (centreY * dy + side * VialDistance * radius);
        if (px * px + py * py < VialRadius * VialRadius * radius * radius)
            return true;
    }
    return false;
}

std::vector<std::array<double, 3>> cdiPhantom::LeadsPath() const
{
    const double x = centreX * dx - LeadsOffset * radius;
    const double z = (options.nz - 1) * SliceThickness / 2.0 + LeadsHeight;
    return {{x, -0.25, z}, {x, 0.25, z}};
}

double cdiPhantom::BzOfImages(int x, int y, int z) const
{
    if (!disk)
        return 0.0;
    double bz = !disk->Inside(x * dx, y * dy) ? 0.0
                : options.bzInclusion > 0.0   ? fine[0].GetValue(x, y, z)
                                              : disk->Bz(x * dx, y * dy);
    if (options.bzLeads)
        bz += cdiWirePathBz(LeadsPath(), injectedCurrent, x * dx, y * dy, z * SliceThickness);
    if (options.bzBackground) {
        const double k = Gamma * TwoPi * Tc;
        const double fx = static_cast<double>(x) / options.nx;
        const double fy = static_cast<double>(y) / options.ny;
        bz += DriftFraction * BzPhaseRange / k * (0.5 + 0.8 * fx - 0.6 * fy + 0.2 * z);
    }
    return bz;
}

cdiScalarDataset cdiPhantom::BzTruth(int quantity) const
{
    cdiScalarDataset truth(options.nx, options.ny, options.nz, dx, dy, SliceThickness);
    if (!disk)
        return truth;
    if (options.bzInclusion > 0.0 && fineProblem.empty())
        return fine[quantity];
    for (int z = 0; z < options.nz; ++z)
        for (int y = 0; y < options.ny; ++y)
            for (int x = 0; x < options.nx; ++x) {
                if (!disk->Inside(x * dx, y * dy))
                    continue;
                double jx = 0.0, jy = 0.0;
                disk->Current(x * dx, y * dy, jx, jy);
                const double values[3] = {disk->Bz(x * dx, y * dy), jx, jy};
                truth.SetValue(x, y, z, values[quantity]);
            }
    return truth;
}

cdiScalarDataset cdiPhantom::BzEvaluationRegion(const cdiScalarDataset& mask) const
{
    cdiScalarDataset region = EvaluationRegion(mask, mask);
    if (!disk)
        return region;
    const auto a = disk->ElectrodeA(), b = disk->ElectrodeB();
    const double clear = ElectrodeClearance * std::max(dx, dy);
    for (int z = 0; z < region.GetNz(); ++z)
        for (int y = 0; y < region.GetNy(); ++y)
            for (int x = 0; x < region.GetNx(); ++x) {
                const double px = x * dx, py = y * dy;
                if (!disk->Inside(px, py) || std::hypot(px - a[0], py - a[1]) < clear ||
                    std::hypot(px - b[0], py - b[1]) < clear)
                    region.SetValue(x, y, z, 0.0);
            }
    return region;
}

double cdiPhantom::Current(double r, int z) const
{
    const double growth = 1.0 + SliceGrowth * z / std::max(1, options.nz);
    return peakCurrent * growth * std::exp(-r * r / (2.0 * width * width));
}

void cdiPhantom::Field(double x, double y, int z, double& bx, double& by) const
{
    const double growth = 1.0 + SliceGrowth * z / std::max(1, options.nz);
    const double px = (x - centreX) * dx;
    const double py = (y - centreY) * dy;
    const double r2 = px * px + py * py;
    const double a = r2 / (2.0 * width * width);
    // B_phi / r, with its limit mu0 J0 / 2 on the axis.
    const double perRadius =
        a < 1e-12 ? Mu0 * peakCurrent * growth / 2.0
                  : -Mu0 * peakCurrent * growth * width * width * std::expm1(-a) / r2;
    bx = -perRadius * py;
    by = perRadius * px;
}

bool cdiPhantom::InsideObject(int x, int y) const
{
    const double px = (x - centreX) * dx;
    const double py = (y - centreY) * dy;
    return px * px + py * py < radius * radius;
}

double cdiPhantom::BackgroundPhase(char dataset, int x, int y, int z) const
{
    const double fx = static_cast<double>(x) / options.nx;
    const double fy = static_cast<double>(y) / options.ny;
    const double rx = x - centreX, ry = y - centreY;
    const double chirp = chirpRate * (rx * rx + ry * ry);
    switch (dataset) {
    case 'x':
        return 2.0 * Pi * (2.0 * fx + 1.0 * fy) + chirp + 0.7 * z;
    case 'y':
        return 2.0 * Pi * (-1.0 * fx + 2.0 * fy) - chirp + 0.4 * z;
    default:
        return 2.0 * Pi * (fx + fy) + chirp;
    }
}

cdiScalarDataset cdiPhantom::Truth() const
{
    if (tilted)
        return TiltedTruth(2);
    cdiScalarDataset jz(options.nx, options.ny, options.nz, dx, dy, SliceThickness);
    for (int z = 0; z < options.nz; ++z)
        for (int y = 0; y < options.ny; ++y)
            for (int x = 0; x < options.nx; ++x)
                if (InsideObject(x, y)) {
                    const double px = (x - centreX) * dx, py = (y - centreY) * dy;
                    jz.SetValue(x, y, z, Current(std::sqrt(px * px + py * py), z));
                }
    return jz;
}

cdiScalarDataset cdiPhantom::Baseline() const
{
    if (tilted)
        return TiltedBaseline(2);
    // The 3 x 3 templates of the derivative engine, minus side minus plus side,
    // with the pipeline's sign keys (both 1): Jz = (D_y[Bx] - D_x[By]) / mu0.
    cdiScalarDataset jz(options.nx, options.ny, options.nz, dx, dy, SliceThickness);
    for (int z = 0; z < options.nz; ++z)
        for (int y = 1; y < options.ny - 1; ++y)
            for (int x = 1; x < options.nx - 1; ++x) {
                if (!InsideObject(x, y))
                    continue;
                double bx[3][3], by[3][3]; // [row j = y-1..y+1][column i = x-1..x+1]
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i)
                        Field(x + i - 1, y + j - 1, z, bx[j][i], by[j][i]);
                const double dBxdy = ((bx[0][0] + 2.0 * bx[0][1] + bx[0][2]) -
                                      (bx[2][0] + 2.0 * bx[2][1] + bx[2][2])) /
                                     (8.0 * dy);
                const double dBydx = ((by[0][0] + 2.0 * by[1][0] + by[2][0]) -
                                      (by[0][2] + 2.0 * by[1][2] + by[2][2])) /
                                     (8.0 * dx);
                jz.SetValue(x, y, z, (dBxdy - dBydx) / Mu0);
            }
    return jz;
}

void cdiPhantom::Images(char dataset, int cycle, cdiScalarDataset& re, cdiScalarDataset& im) const
{
    const int nx = options.nx, ny = options.ny, nz = options.nz;
    re.SetSize(nx, ny, nz, dx, dy, SliceThickness);
    im.SetSize(nx, ny, nz, dx, dy, SliceThickness);
    const double halfK = Gamma * TwoPi * Tc / 2.0;
    // Bx: cycle 2 minus cycle 1 is k Bx; By: cycle 1 minus cycle 2 is k By.
    double sign = 0.0;
    if (dataset == 'x')
        sign = cycle == 1 ? -1.0 : 1.0;
    else if (dataset == 'y')
        sign = cycle == 1 ? 1.0 : -1.0;
    const int datasetIndex = dataset == 'x' ? 0 : dataset == 'y' ? 1 : 2;
    std::mt19937 random(options.seed * 7919u + static_cast<unsigned>(datasetIndex * 2 + cycle));
    std::normal_distribution<double> gauss(0.0, options.noise * Magnitude);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                double vr = 0.0, vi = 0.0;
                if (disk) {
                    if (InsideBzObject(x, y)) {
                        // A small smooth phase common to both cycles: none of it wraps.
                        const double fx = static_cast<double>(x) / nx;
                        const double fy = static_cast<double>(y) / ny;
                        const double common = 0.3 * (fx - fy);
                        const double zSign = cycle == 1 ? -1.0 : 1.0;
                        const double phase = common + zSign * halfK * BzOfImages(x, y, z);
                        vr = Magnitude * std::cos(phase);
                        vi = Magnitude * std::sin(phase);
                    }
                } else if (tilted) {
                    if (tilted->Inside(x, y, z)) {
                        double b[3];
                        tilted->Field(x, y, z, b);
                        // Bz as Bx: cycle 2 minus cycle 1 is k Bz.
                        const double field = b[datasetIndex];
                        const double zSign = dataset == 'z' ? (cycle == 1 ? -1.0 : 1.0) : sign;
                        const double phase =
                            BackgroundPhase(dataset, x, y, z) + zSign * halfK * field;
                        vr = Magnitude * std::cos(phase);
                        vi = Magnitude * std::sin(phase);
                    }
                } else if (InsideObject(x, y)) {
                    double bx, by;
                    Field(x, y, z, bx, by);
                    const double field = dataset == 'x' ? bx : dataset == 'y' ? by : 0.0;
                    const double phase = BackgroundPhase(dataset, x, y, z) + sign * halfK * field;
                    vr = Magnitude * std::cos(phase);
                    vi = Magnitude * std::sin(phase);
                }
                if (options.noise > 0.0) {
                    vr += gauss(random);
                    vi += gauss(random);
                }
                re.SetValue(x, y, z, vr);
                im.SetValue(x, y, z, vi);
            }
}

void cdiPhantom::ImageToKSpace(cdiScalarDataset& re, cdiScalarDataset& im)
{
    const int nx = re.GetNx(), ny = re.GetNy(), nz = re.GetNz();
    // The conjugate centre factors move the zero frequency to the centre sample (for
    // even sizes the (-1)^(x+y) pattern, applied as exact negations); the unnormalised
    // inverse transform does the rest.
    if (nx % 2 == 0 && ny % 2 == 0) {
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x)
                    if ((x + y) % 2 != 0) {
                        re.SetValue(x, y, z, -re.GetValue(x, y, z));
                        im.SetValue(x, y, z, -im.GetValue(x, y, z));
                    }
    } else {
        const auto fx = cdiFFT::CentreFactors(static_cast<unsigned>(nx));
        const auto fy = cdiFFT::CentreFactors(static_cast<unsigned>(ny));
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    const std::complex<double> v =
                        std::complex<double>(re.GetValue(x, y, z), im.GetValue(x, y, z)) *
                        std::conj(fx[static_cast<std::size_t>(x)] *
                                  fy[static_cast<std::size_t>(y)]);
                    re.SetValue(x, y, z, v.real());
                    im.SetValue(x, y, z, v.imag());
                }
    }
    cdiFFT fft;
    fft.SetSize(nx, ny, nz);
    fft.fft2d(re, im, 'i');
    const double n = static_cast<double>(nx) * ny;
    double* r = re.Data();
    double* i = im.Data();
    for (std::size_t v = 0; v < re.Size(); ++v) {
        r[v] /= n;
        i[v] /= n;
    }
}

void cdiPhantom::ToKSpace(char dataset, cdiScalarDataset& re, cdiScalarDataset& im) const
{
    // A misalignment first, then undo what the reconstruction will do: it turns By
    // a quarter turn and then shifts by the translate keys.
    const double* misalignment = dataset == 'y'   ? options.shiftBy
                                 : dataset == 'z' ? options.shiftBz
                                                  : nullptr;
    if (misalignment) {
        re.translate(misalignment[0], misalignment[1], misalignment[2]);
        im.translate(misalignment[0], misalignment[1], misalignment[2]);
    }
    const double* shift = dataset == 'x'   ? options.translateBx
                          : dataset == 'y' ? options.translateBy
                                           : nullptr;
    if (shift) {
        re.translate(-shift[0], -shift[1], -shift[2]);
        im.translate(-shift[0], -shift[1], -shift[2]);
    }
    if (dataset == 'y' && options.rotateBy) {
        re.rotate90(3);
        im.rotate90(3);
    }
    ImageToKSpace(re, im);
}

std::string cdiPhantom::SizeProblem(int nx, int ny, int nz)
{
    if (nx < 8 || ny < 8 || nz < 1)
        return "sizes must be at least 8 (x, y) and at least 1 (z)";
    if (nx > MaxSamplesPerView)
        return "the raw files hold at most " + std::to_string(MaxSamplesPerView) +
               " samples per view";
    if (!cdiScalarDataset::ValidSize(nx, ny, nz))
        return cdiScalarDataset::SizeError(nx, ny, nz).substr(7); // without "ERROR: "
    return std::string();
}

cdiScalarDataset cdiPhantom::EvaluationRegion(const cdiScalarDataset& maskBx,
                                              const cdiScalarDataset& maskBy)
{
    // One erosion for the pipeline's eroded masks, two more for the edge margin.
    constexpr int Reach = 3;
    const int nx = maskBx.GetNx(), ny = maskBx.GetNy(), nz = maskBx.GetNz();
    cdiScalarDataset region(nx, ny, nz);
    for (int z = 0; z < nz; ++z)
        for (int y = Reach; y < ny - Reach; ++y)
            for (int x = Reach; x < nx - Reach; ++x) {
                bool inside = true;
                for (int j = -Reach; j <= Reach && inside; ++j)
                    for (int i = -Reach; i <= Reach && inside; ++i)
                        inside = maskBx.GetValue(x + i, y + j, z) == 1.0 &&
                                 maskBy.GetValue(x + i, y + j, z) == 1.0;
                if (inside)
                    region.SetValue(x, y, z, 1.0);
            }
    return region;
}

std::complex<double> cdiPhantom::Sensitivity(int coil, int x, int y) const
{
    if (options.coils <= 1)
        return 1.0;
    const double angle = CoilTurn + 2.0 * Pi * coil / options.coils;
    const double fx = static_cast<double>(x) / options.nx - 0.5 - CoilDistance * std::cos(angle);
    const double fy = static_cast<double>(y) / options.ny - 0.5 - CoilDistance * std::sin(angle);
    const double magnitude = std::exp(-(fx * fx + fy * fy) / (2.0 * CoilWidth * CoilWidth));
    const double phase =
        CoilPhaseStep * coil + CoilPhaseRamp * (fx * std::cos(angle) + fy * std::sin(angle));
    return std::polar(magnitude, phase);
}

double cdiPhantom::NoiseCorrelation(int coil, int other) const
{
    if (coil == other)
        return 1.0;
    const int n = options.coils;
    const int apart = std::abs(coil - other);
    return (apart == 1 || apart == n - 1) ? NeighbourCorrelation : OtherCorrelation;
}

std::vector<double> cdiPhantom::NoiseFactor(int n) const
{
    std::vector<double> r(static_cast<std::size_t>(n) * n);
    for (int c = 0; c < n; ++c)
        for (int d = 0; d < n; ++d)
            r[static_cast<std::size_t>(c) * n + d] = NoiseCorrelation(c, d);
    return Cholesky(r, n);
}

double cdiPhantom::CombinationGain(int x, int y) const
{
    const int n = std::max(1, options.coils);
    // s^H R^-1 s through R = L L^T: |L^-1 s|^2.
    const std::vector<double> l = NoiseFactor(n);
    std::vector<std::complex<double>> w(static_cast<std::size_t>(n));
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        std::complex<double> v = Sensitivity(i, x, y);
        for (int k = 0; k < i; ++k)
            v -= l[static_cast<std::size_t>(i) * n + k] * w[static_cast<std::size_t>(k)];
        w[static_cast<std::size_t>(i)] = v / l[static_cast<std::size_t>(i) * n + i];
        sum += std::norm(w[static_cast<std::size_t>(i)]);
    }
    return std::sqrt(sum);
}

cdiScalarDataset cdiPhantom::TiltedTruth(int component) const
{
    return tilted ? tilted->Truth(component) : cdiScalarDataset();
}

cdiScalarDataset cdiPhantom::TiltedBaseline(int component) const
{
    // The run's templates applied to the exact field maps, inside the cylinder: Jx and
    // Jy as the whole current forms them, Jz with the sign keys 1.
    if (!tilted)
        return cdiScalarDataset();
    const cdiScalarDataset fields[3] = {tilted->FieldMap(0), tilted->FieldMap(1),
                                        tilted->FieldMap(2)};
    cdiScalarDataset j;
    if (component == 2) {
        cdiVectorCurrent::InPlaneJz(fields[0], fields[1], j);
    } else {
        cdiScalarDataset jx, jy;
        cdiVectorCurrent::Components(fields[0], fields[1], fields[2], jx, jy);
        j.Swap(component == 0 ? jx : jy);
    }
    for (int z = 0; z < options.nz; ++z)
        for (int y = 0; y < options.ny; ++y)
            for (int x = 0; x < options.nx; ++x)
                if (!tilted->Inside(x, y, z))
                    j.SetValue(x, y, z, 0.0);
    return j;
}

cdiScalarDataset cdiPhantom::EvaluationRegion3d(const cdiScalarDataset& maskBx,
                                                const cdiScalarDataset& maskBy,
                                                const cdiScalarDataset& maskBz)
{
    const cdiScalarDataset inPlane = EvaluationRegion(maskBx, maskBy);
    const cdiScalarDataset ofBz = EvaluationRegion(maskBz, maskBz);
    const int nx = maskBx.GetNx(), ny = maskBx.GetNy(), nz = maskBx.GetNz();
    cdiScalarDataset region(nx, ny, nz);
    for (int z = 1; z + 1 < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                bool inside = true;
                for (int dz = -1; dz <= 1 && inside; ++dz)
                    inside =
                        inPlane.GetValue(x, y, z + dz) == 1.0 && ofBz.GetValue(x, y, z + dz) == 1.0;
                if (inside)
                    region.SetValue(x, y, z, 1.0);
            }
    return region;
}

// The field along z of currents by the Biot-Savart law: an FFT convolution for a current
// density on the voxel grid, closed forms for the straight segments of a wire.
#include "cdiBiotSavart.h"

#include "cdiConstants.h"
#include "cdiFFT.h"
#include "cdiLog.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <mutex>

namespace {

constexpr double kPi = 3.14159265358979323846;

// FFTW buffers freed on every path.
struct FftwReal {
    explicit FftwReal(std::size_t n) : data(fftw_alloc_real(n)) {}
    ~FftwReal() { fftw_free(data); }
    FftwReal(const FftwReal&) = delete;
    FftwReal& operator=(const FftwReal&) = delete;
    double* data;
};
struct FftwComplex {
    explicit FftwComplex(std::size_t n) : data(fftw_alloc_complex(n)) {}
    ~FftwComplex() { fftw_free(data); }
    FftwComplex(const FftwComplex&) = delete;
    FftwComplex& operator=(const FftwComplex&) = delete;
    fftw_complex* data;
};

// A plan made and destroyed under the program's FFTW lock; FFTW_ESTIMATE, so that its
// choice depends on the sizes alone and results do not change between runs.
class FftwPlan {
  public:
    explicit FftwPlan(fftw_plan made) : plan(made) {}
    ~FftwPlan()
    {
        if (plan) {
            const std::lock_guard<std::mutex> hold(cdiFftwPlannerLock());
            fftw_destroy_plan(plan);
        }
    }
    FftwPlan(const FftwPlan&) = delete;
    FftwPlan& operator=(const FftwPlan&) = delete;
    fftw_plan plan;
};

// The offset, in voxels, that padded index i stands for on an axis of n voxels padded to
// 2n: 0..n-1 forwards, n+1..2n-1 backwards; n is never a distance of two voxels (false).
bool Offset(int i, int n, int& offset)
{
    if (i == n)
        return false;
    offset = i < n ? i : i - 2 * n;
    return true;
}

} // namespace

cdiScalarDataset cdiBiotSavartBz(const cdiScalarDataset& jx, const cdiScalarDataset& jy)
{
    const int nx = jx.GetNx(), ny = jx.GetNy(), nz = jx.GetNz();
    const double dx = jx.Getdelx(), dy = jx.Getdely(), dz = jx.Getdelz();
    cdiScalarDataset bz(nx, ny, nz, dx, dy, dz);
    if (!jx.HasData() || !jy.HasData() || jy.GetNx() != nx || jy.GetNy() != ny ||
        jy.GetNz() != nz) {
        cdiLog::Current().Line(
            "ERROR: The current density's Jy volume is not the size of its Jx volume (", nx, " x ",
            ny, " x ", nz, "); its field is left 0.");
        return bz;
    }
    // Zero-padded to twice each length, so that the circular convolution of the FFT equals
    // the linear one on the original grid.
    const int px = 2 * nx, py = 2 * ny, pz = 2 * nz;
    const std::size_t padded = static_cast<std::size_t>(px) * py * pz;
    const std::size_t spectrum = static_cast<std::size_t>(px / 2 + 1) * py * pz;
    FftwReal real(padded);
    FftwComplex kernelSpectrum(spectrum), sourceSpectrum(spectrum), sum(spectrum);
    if (!real.data || !kernelSpectrum.data || !sourceSpectrum.data || !sum.data) {
        cdiLog::Current().Line("ERROR: No memory for the Biot-Savart convolution of a ", nx, " x ",
                               ny, " x ", nz, " grid; its field is left 0.");
        return bz;
    }
    fftw_plan forwardMade = nullptr, inverseMade = nullptr;
    {
        const std::lock_guard<std::mutex> hold(cdiFftwPlannerLock());
        forwardMade = fftw_plan_dft_r2c_3d(pz, py, px, real.data, sum.data, FFTW_ESTIMATE);
        inverseMade = fftw_plan_dft_c2r_3d(pz, py, px, sum.data, real.data, FFTW_ESTIMATE);
    }
    const FftwPlan forward(forwardMade), inverse(inverseMade);
    if (!forward.plan || !inverse.plan) {
        cdiLog::Current().Line(
            "ERROR: No FFT plan for the Biot-Savart convolution; its field is left 0.");
        return bz;
    }
    auto index = [&](int x, int y, int z) {
        return static_cast<std::size_t>(x) +
               static_cast<std::size_t>(px) *
                   (static_cast<std::size_t>(y) + static_cast<std::size_t>(py) * z);
    };
    // Bz(r) = mu0/(4 pi) sum over voxels r' of (R_y Jx - R_x Jy) / |R|^3 V, R = r - r'; the
    // voxel's own cell (R = 0) adds nothing.
    const double scale = cdiConstants::Mu0 / (4.0 * kPi) * dx * dy * dz;
    auto fillKernel = [&](bool ofJx) {
        for (int z = 0; z < pz; ++z)
            for (int y = 0; y < py; ++y)
                for (int x = 0; x < px; ++x) {
                    int ox = 0, oy = 0, oz = 0;
                    double k = 0.0;
                    if (Offset(x, nx, ox) && Offset(y, ny, oy) && Offset(z, nz, oz) &&
                        (ox || oy || oz)) {
                        const double rx = ox * dx, ry = oy * dy, rz = oz * dz;
                        const double r2 = rx * rx + ry * ry + rz * rz;
                        k = scale * (ofJx ? ry : -rx) / (r2 * std::sqrt(r2));
                    }
                    real.data[index(x, y, z)] = k;
                }
    };
    auto fillSource = [&](const cdiScalarDataset& j) {
        std::fill(real.data, real.data + padded, 0.0);
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x)
                    real.data[index(x, y, z)] = j.GetValue(x, y, z);
    };
    auto* total = reinterpret_cast<std::complex<double>*>(sum.data);
    auto* k = reinterpret_cast<std::complex<double>*>(kernelSpectrum.data);
    auto* s = reinterpret_cast<std::complex<double>*>(sourceSpectrum.data);
    std::fill(total, total + spectrum, std::complex<double>(0.0, 0.0));
    for (int component = 0; component < 2; ++component) {
        fillKernel(component == 0);
        fftw_execute_dft_r2c(forward.plan, real.data, kernelSpectrum.data);
        fillSource(component == 0 ? jx : jy);
        fftw_execute_dft_r2c(forward.plan, real.data, sourceSpectrum.data);
        for (std::size_t i = 0; i < spectrum; ++i)
            total[i] += k[i] * s[i];
    }
    fftw_execute_dft_c2r(inverse.plan, sum.data, real.data);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                bz.SetValue(x, y, z, real.data[index(x, y, z)] / static_cast<double>(padded));
    return bz;
}

namespace {

// A field point closer to a segment's line than this fraction of the segment's length lies
// on the wire, where its field is not defined: it gets none from that segment.
constexpr double kOnWire = 1e-12;

// Bz at p of a straight segment from a to b carrying current from a to b: with u = a - p and
// v = b - p, B = mu0 I/(4 pi) (u x v) (|u| + |v|) / (|u| |v| (|u| |v| + u.v)), the closed
// form of the Biot-Savart integral along the segment.
double SegmentBz(const std::array<double, 3>& a, const std::array<double, 3>& b, const double p[3])
{
    const double u[3] = {a[0] - p[0], a[1] - p[1], a[2] - p[2]};
    const double v[3] = {b[0] - p[0], b[1] - p[1], b[2] - p[2]};
    const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const double cz = u[0] * v[1] - u[1] * v[0];
    const double cx = u[1] * v[2] - u[2] * v[1], cy = u[2] * v[0] - u[0] * v[2];
    const double cross = std::sqrt(cx * cx + cy * cy + cz * cz);
    const double length = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                    (b[2] - a[2]) * (b[2] - a[2]));
    // |u x v| is the distance to the line times the length.
    if (length == 0.0 || cross <= kOnWire * length * length)
        return 0.0;
    const double denominator = lu * lv * (lu * lv + (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]));
    return cz * (lu + lv) / denominator;
}

} // namespace

cdiScalarDataset cdiWireBz(const std::vector<std::array<double, 3>>& points, double current,
                           const cdiScalarDataset& grid)
{
    const int nx = grid.GetNx(), ny = grid.GetNy(), nz = grid.GetNz();
    const double dx = grid.Getdelx(), dy = grid.Getdely(), dz = grid.Getdelz();
    cdiScalarDataset bz(nx, ny, nz, dx, dy, dz);
    const double scale = cdiConstants::Mu0 * current / (4.0 * kPi);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const double p[3] = {x * dx, y * dy, z * dz};
                double sum = 0.0;
                for (std::size_t s = 0; s + 1 < points.size(); ++s)
                    sum += SegmentBz(points[s], points[s + 1], p);
                bz.SetValue(x, y, z, scale * sum);
            }
    return bz;
}

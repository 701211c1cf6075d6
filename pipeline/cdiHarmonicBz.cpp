// The harmonic Bz algorithm: grad sigma from the Laplacians of two Bz, sigma by a
// Poisson integration, the potentials solved again; repeated until sigma settles.
#include "cdiHarmonicBz.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "cdiConstants.h"

namespace {

// Tikhonov weight of the 2x2 (normal) system for grad sigma, relative to its trace:
// where the two currents run nearly parallel only the component along their common
// normal is determined, and this keeps the other from blowing up.
constexpr double CrossingRegularisation = 1e-2;
// Below this median |sin| of the angle between the two currents the 2x2 system is
// singular in most of the object (about 3 degrees).
constexpr double MinimumCrossing = 0.05;
// The relative conductivity is kept at least this (of the mean 1): the forward solve
// needs sigma > 0, and noise can drive the integral below 0 at a voxel.
constexpr double MinimumRelativeConductivity = 0.05;
// Gaussian kernels are cut at this many standard deviations.
constexpr double GaussianCutoff = 3.0;
// Chambolle's projection: its step (at most 1/8 in voxel units for convergence) and
// iterations, enough for a 1e-3 relative change on the maps here.
constexpr double ChambolleStep = 0.125;
constexpr int ChambolleIterations = 100;
// The electrodes' currents may miss 0 by this share of the largest.
constexpr double CurrentSumTolerance = 1e-9;

// Coordinates off the grid count as outside, so neighbour tests at the grid edge need no separate
// bounds check. Any nonzero mask value counts as inside.
bool Inside(const cdiScalarDataset& mask, int x, int y, int z)
{
    return x >= 0 && y >= 0 && z >= 0 && x < mask.GetNx() && y < mask.GetNy() && z < mask.GetNz() &&
           mask.GetValue(x, y, z) != 0.0;
}

std::string Voxel(const cdiElectrode& e)
{
    std::ostringstream s;
    s << "(" << e.x << ", " << e.y << ", " << e.z << ")";
    return s.str();
}

// Compares voxel counts only; spacings may differ.
bool SameGrid(const cdiScalarDataset& a, const cdiScalarDataset& b)
{
    return a.GetNx() == b.GetNx() && a.GetNy() == b.GetNy() && a.GetNz() == b.GetNz();
}

// One Gaussian pass along x (axis 0) or y (axis 1) of every slice.
cdiScalarDataset GaussianPass(const cdiScalarDataset& in, const std::vector<double>& kernel,
                              int axis)
{
    // Each output voxel is the kernel-weighted sum of its neighbours along one in-plane axis. Taps
    // that fall off the grid are dropped, not mirrored, and nothing is normalised here.
    cdiScalarDataset out(in.GetNx(), in.GetNy(), in.GetNz(), in.Getdelx(), in.Getdely(),
                         in.Getdelz());
    const int half = static_cast<int>(kernel.size() / 2);
    const int n = axis == 0 ? in.GetNx() : in.GetNy();
    for (int z = 0; z < in.GetNz(); ++z)
        for (int y = 0; y < in.GetNy(); ++y)
            for (int x = 0; x < in.GetNx(); ++x) {
                const int at = axis == 0 ? x : y;
                double sum = 0.0;
                for (int k = -half; k <= half; ++k) {
                    const int i = at + k;
                    if (i < 0 || i >= n)
                        continue;
                    sum += kernel[static_cast<std::size_t>(k + half)] *
                           (axis == 0 ? in.GetValue(i, y, z) : in.GetValue(x, i, z));
                }
                out.SetValue(x, y, z, sum);
            }
    return out;
}

// The half-width is ceil(3 sd), and at least 1. An sd of 1.2 voxels gives half 4 and nine taps.
// Taps are unnormalised exp(-k^2 / 2 sd^2); only SmoothInside calls it, and only with sd above 0.
std::vector<double> Gaussian(double sdVoxels)
{
    const int half = std::max(1, static_cast<int>(std::ceil(GaussianCutoff * sdVoxels)));
    std::vector<double> kernel(static_cast<std::size_t>(2 * half + 1));
    for (int k = -half; k <= half; ++k)
        kernel[static_cast<std::size_t>(k + half)] = std::exp(-0.5 * k * k / (sdVoxels * sdVoxels));
    return kernel;
}

// The relative L2 change of next against previous over the mask.
double RelativeChange(const cdiScalarDataset& next, const cdiScalarDataset& previous,
                      const cdiScalarDataset& mask)
{
    // The square root of the summed squared change over the summed square of next, inside the
    // mask. It is 0 when next is 0 there. For example, ones moving to 1.01 give about 0.0099.
    double change = 0.0;
    double norm = 0.0;
    for (std::size_t i = 0; i < mask.Size(); ++i)
        if (mask.Data()[i] != 0.0) {
            const double d = next.Data()[i] - previous.Data()[i];
            change += d * d;
            norm += next.Data()[i] * next.Data()[i];
        }
    return norm > 0.0 ? std::sqrt(change / norm) : 0.0;
}

// Returns the first failing check as a lower-case clause, or an empty string when all pass. It
// checks the injections, mask and Bz grids, then each injection's electrodes and currents, then
// the numeric options, and last the settings of the chosen reference.
std::string CheckInputs(const std::vector<cdiHarmonicBzInjection>& injections,
                        const cdiScalarDataset& mask, const cdiHarmonicBzOptions& options)
{
    if (injections.size() < 2)
        return "the conductivity needs two injections through different electrode pairs; " +
               std::to_string(injections.size()) + " given";
    if (!mask.HasData() || mask.Size() == 0)
        return "the conductivity's mask has no values";
    std::size_t inside = 0;
    for (std::size_t i = 0; i < mask.Size(); ++i)
        inside += mask.Data()[i] != 0.0 ? 1 : 0;
    if (inside == 0)
        return "the conductivity's mask holds no voxel of the object";
    for (std::size_t j = 0; j < injections.size(); ++j) {
        const std::string which = "injection " + std::to_string(j + 1);
        const cdiHarmonicBzInjection& injection = injections[j];
        if (!injection.fieldBz.HasData() || !SameGrid(injection.fieldBz, mask))
            return "the Bz of " + which + " is not on the mask's voxel grid";
        for (std::size_t i = 0; i < mask.Size(); ++i)
            if (mask.Data()[i] != 0.0 && !std::isfinite(injection.fieldBz.Data()[i]))
                return "the Bz of " + which + " is not a number inside the object";
        if (injection.electrodes.size() < 2)
            return which + " needs at least two electrodes";
        double sum = 0.0;
        double largest = 0.0;
        for (const cdiElectrode& e : injection.electrodes) {
            if (!Inside(mask, e.x, e.y, e.z))
                return "electrode " + Voxel(e) + " of " + which + " lies outside the object";
            if (!std::isfinite(e.current))
                return "a current of " + which + " is not a number";
            sum += e.current;
            largest = std::max(largest, std::fabs(e.current));
        }
        if (largest == 0.0)
            return "the current of " + which + " is 0";
        // The tolerance scales with the largest current. With +2 mA and -2 mA, any imbalance
        // beyond 2e-12 A is rejected.
        if (std::fabs(sum) > CurrentSumTolerance * largest)
            return "the electrodes' currents of " + which + " do not sum to 0";
    }
    // The negated comparisons make NaN fail as well.
    if (!(options.smoothingMm >= 0.0) || !std::isfinite(options.smoothingMm))
        return "the smoothing of Bz must be a width of 0 mm or more";
    if (!(options.totalVariation >= 0.0) || !std::isfinite(options.totalVariation))
        return "the total variation's weight must be 0 or more";
    if (!(options.tolerance > 0.0))
        return "the conductivity's tolerance must be above 0";
    if (options.maxIterations < 1)
        return "the conductivity needs at least one iteration";
    if (options.edgeBand < 1)
        return "the edge band must be at least one voxel";
    if (options.reference == cdiHarmonicBzOptions::Reference::Region) {
        if (!options.referenceMask.HasData() || !SameGrid(options.referenceMask, mask))
            return "the reference region is not on the mask's voxel grid";
        bool any = false;
        for (std::size_t i = 0; i < mask.Size() && !any; ++i)
            any = mask.Data()[i] != 0.0 && options.referenceMask.Data()[i] != 0.0;
        if (!any)
            return "the reference region holds no voxel of the object";
        if (!(options.referenceConductivity > 0.0) || !std::isfinite(options.referenceConductivity))
            return "the reference conductivity must be above 0 S/m";
    }
    if (options.reference == cdiHarmonicBzOptions::Reference::Voltage) {
        if (options.referenceInjection < 0 ||
            static_cast<std::size_t>(options.referenceInjection) >= injections.size())
            return "the reference voltage names no injection";
        // Only zero and non-finite voltages are rejected here. The voltage's sign is checked after
        // the final solve against the injection's current.
        if (options.referenceVoltage == 0.0 || !std::isfinite(options.referenceVoltage))
            return "the reference voltage must be a number other than 0";
    }
    return "";
}

} // namespace

namespace cdiHarmonicBzSteps {

// A normalised convolution: the masked field and a 0/1 inside indicator are blurred alike and
// divided. Edge voxels then average only over inside voxels instead of being pulled toward the
// zeros outside. sdMm is in millimetres and the spacing in metres. A width of 0 or less returns
// the field zeroed outside the mask.
cdiScalarDataset SmoothInside(const cdiScalarDataset& field, const cdiScalarDataset& mask,
                              double sdMm)
{
    cdiScalarDataset weighted(mask.GetNx(), mask.GetNy(), mask.GetNz(), field.Getdelx(),
                              field.Getdely(), field.Getdelz());
    cdiScalarDataset inside(weighted);
    for (std::size_t i = 0; i < mask.Size(); ++i)
        if (mask.Data()[i] != 0.0) {
            weighted.Data()[i] = field.Data()[i];
            inside.Data()[i] = 1.0;
        }
    if (sdMm <= 0.0)
        return weighted;
    const double sdMetres = sdMm * 1e-3;
    const std::vector<double> kx = Gaussian(sdMetres / field.Getdelx());
    const std::vector<double> ky = Gaussian(sdMetres / field.Getdely());
    const cdiScalarDataset sum = GaussianPass(GaussianPass(weighted, kx, 0), ky, 1);
    const cdiScalarDataset share = GaussianPass(GaussianPass(inside, kx, 0), ky, 1);
    cdiScalarDataset smooth(weighted);
    // Every inside voxel has a share of at least 1 from its own centre taps, so the division is
    // defined wherever it is taken. Outside voxels are 0.
    for (std::size_t i = 0; i < mask.Size(); ++i)
        smooth.Data()[i] = mask.Data()[i] != 0.0 ? sum.Data()[i] / share.Data()[i] : 0.0;
    return smooth;
}

// A five-point Laplacian within each slice using the field's spacings. It is set only where the
// voxel and its four in-plane neighbours are inside, so no value from outside the mask enters. It
// is 0 elsewhere.
cdiScalarDataset PlaneLaplacian(const cdiScalarDataset& field, const cdiScalarDataset& mask)
{
    cdiScalarDataset lap(mask.GetNx(), mask.GetNy(), mask.GetNz(), field.Getdelx(), field.Getdely(),
                         field.Getdelz());
    const double hx2 = field.Getdelx() * field.Getdelx();
    const double hy2 = field.Getdely() * field.Getdely();
    for (int z = 0; z < mask.GetNz(); ++z)
        for (int y = 0; y < mask.GetNy(); ++y)
            for (int x = 0; x < mask.GetNx(); ++x) {
                if (!Inside(mask, x, y, z) || !Inside(mask, x - 1, y, z) ||
                    !Inside(mask, x + 1, y, z) || !Inside(mask, x, y - 1, z) ||
                    !Inside(mask, x, y + 1, z))
                    continue;
                const double c = field.GetValue(x, y, z);
                lap.SetValue(
                    x, y, z,
                    (field.GetValue(x - 1, y, z) + field.GetValue(x + 1, y, z) - 2 * c) / hx2 +
                        (field.GetValue(x, y - 1, z) + field.GetValue(x, y + 1, z) - 2 * c) / hy2);
            }
    return lap;
}

// Solves the total variation model f - weight * div p per slice, starting each slice from p = 0.
// Each iteration steps p along the gradient of div p - f / weight and renormalises it. Inside
// voxels get f - weight * div p and outside voxels keep f. A weight of 0 or less returns f; larger
// weights smooth more.
cdiScalarDataset DenoiseTotalVariation(const cdiScalarDataset& f, const cdiScalarDataset& mask,
                                       double weight)
{
    cdiScalarDataset out(f);
    if (weight <= 0.0)
        return out;
    const int nx = mask.GetNx();
    const int ny = mask.GetNy();
    const std::size_t n = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    std::vector<double> px(n), py(n), div(n), gx(n), gy(n);
    // p is reset for each slice, so slices are denoised independently; the scratch arrays are
    // shared across slices.
    for (int z = 0; z < mask.GetNz(); ++z) {
        std::fill(px.begin(), px.end(), 0.0);
        std::fill(py.begin(), py.end(), 0.0);
        auto at = [&](int x, int y) {
            return static_cast<std::size_t>(x) + static_cast<std::size_t>(nx) * y;
        };
        // div p, the negative adjoint of the forward differences inside the mask.
        auto divergence = [&]() {
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    double d = px[at(x, y)] + py[at(x, y)];
                    if (x > 0)
                        d -= px[at(x - 1, y)];
                    if (y > 0)
                        d -= py[at(x, y - 1)];
                    div[at(x, y)] = Inside(mask, x, y, z) ? d : 0.0;
                }
        };
        for (int iteration = 0; iteration < ChambolleIterations; ++iteration) {
            divergence();
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    const std::size_t i = at(x, y);
                    const double here = div[i] - f.GetValue(x, y, z) / weight;
                    // A difference across a face that leaves the mask is 0, so outside voxels
                    // exchange nothing with inside ones.
                    gx[i] = Inside(mask, x, y, z) && Inside(mask, x + 1, y, z)
                                ? div[at(x + 1, y)] - f.GetValue(x + 1, y, z) / weight - here
                                : 0.0;
                    gy[i] = Inside(mask, x, y, z) && Inside(mask, x, y + 1, z)
                                ? div[at(x, y + 1)] - f.GetValue(x, y + 1, z) / weight - here
                                : 0.0;
                }
            for (std::size_t i = 0; i < n; ++i) {
                // Dividing by 1 + step * |g| keeps |p| at most 1 when it started there.
                const double norm = 1.0 + ChambolleStep * std::hypot(gx[i], gy[i]);
                px[i] = (px[i] + ChambolleStep * gx[i]) / norm;
                py[i] = (py[i] + ChambolleStep * gy[i]) / norm;
            }
        }
        divergence();
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                if (Inside(mask, x, y, z))
                    out.SetValue(x, y, z, f.GetValue(x, y, z) - weight * div[at(x, y)]);
    }
    return out;
}

// Erodes the mask in the slice plane by band layers. Each pass clears inside voxels with any of
// the four in-plane neighbours outside, reading from the previous pass's copy so each pass peels
// exactly one layer. A strip 10 voxels wide with band 2 keeps its middle 6.
cdiScalarDataset Interior(const cdiScalarDataset& mask, int band)
{
    cdiScalarDataset inner(mask.GetNx(), mask.GetNy(), mask.GetNz(), mask.Getdelx(), mask.Getdely(),
                           mask.Getdelz());
    for (std::size_t i = 0; i < mask.Size(); ++i)
        inner.Data()[i] = mask.Data()[i] != 0.0 ? 1.0 : 0.0;
    for (int pass = 0; pass < band; ++pass) {
        const cdiScalarDataset before(inner);
        for (int z = 0; z < mask.GetNz(); ++z)
            for (int y = 0; y < mask.GetNy(); ++y)
                for (int x = 0; x < mask.GetNx(); ++x)
                    if (Inside(before, x, y, z) &&
                        (!Inside(before, x - 1, y, z) || !Inside(before, x + 1, y, z) ||
                         !Inside(before, x, y - 1, z) || !Inside(before, x, y + 1, z)))
                        inner.SetValue(x, y, z, 0.0);
    }
    return inner;
}

// Divergence of a voxel-centred gradient through face averages. Each face between two inside
// voxels adds the mean of their two values over the spacing. Faces toward outside voxels add
// nothing, matching the zero-flux boundary it is solved with. Both y faces use gx's y spacing.
cdiScalarDataset FaceDivergence(const cdiScalarDataset& gx, const cdiScalarDataset& gy,
                                const cdiScalarDataset& mask)
{
    cdiScalarDataset div(mask.GetNx(), mask.GetNy(), mask.GetNz(), gx.Getdelx(), gx.Getdely(),
                         gx.Getdelz());
    for (int z = 0; z < mask.GetNz(); ++z)
        for (int y = 0; y < mask.GetNy(); ++y)
            for (int x = 0; x < mask.GetNx(); ++x) {
                if (!Inside(mask, x, y, z))
                    continue;
                const double cx = gx.GetValue(x, y, z);
                const double cy = gy.GetValue(x, y, z);
                double sum = 0.0;
                if (Inside(mask, x + 1, y, z))
                    sum += 0.5 * (cx + gx.GetValue(x + 1, y, z)) / gx.Getdelx();
                if (Inside(mask, x - 1, y, z))
                    sum -= 0.5 * (cx + gx.GetValue(x - 1, y, z)) / gx.Getdelx();
                if (Inside(mask, x, y + 1, z))
                    sum += 0.5 * (cy + gy.GetValue(x, y + 1, z)) / gx.Getdely();
                if (Inside(mask, x, y - 1, z))
                    sum -= 0.5 * (cy + gy.GetValue(x, y - 1, z)) / gx.Getdely();
                div.SetValue(x, y, z, sum);
            }
    return div;
}

// The median over interior voxels of |sin| of the angle between the two in-plane currents: the
// cross product over the product of lengths. A voxel where either current is 0 counts as 0. With
// an even count the upper middle element is taken; with no interior voxel it returns 0.
double MedianCrossing(const cdiScalarDataset& jx1, const cdiScalarDataset& jy1,
                      const cdiScalarDataset& jx2, const cdiScalarDataset& jy2,
                      const cdiScalarDataset& interior)
{
    std::vector<double> sines;
    for (std::size_t i = 0; i < interior.Size(); ++i) {
        if (interior.Data()[i] == 0.0)
            continue;
        const double a = std::hypot(jx1.Data()[i], jy1.Data()[i]);
        const double b = std::hypot(jx2.Data()[i], jy2.Data()[i]);
        const double cross = jx1.Data()[i] * jy2.Data()[i] - jy1.Data()[i] * jx2.Data()[i];
        sines.push_back(a > 0.0 && b > 0.0 ? std::fabs(cross) / (a * b) : 0.0);
    }
    if (sines.empty())
        return 0.0;
    const std::size_t middle = sines.size() / 2;
    std::nth_element(sines.begin(), sines.begin() + static_cast<std::ptrdiff_t>(middle),
                     sines.end());
    return sines[middle];
}

} // namespace cdiHarmonicBzSteps

// Validates the inputs and builds sources from the smoothed Bz Laplacians. Then, from a relative
// sigma of 1 inside the mask, each iteration solves every injection's potential, finds grad sigma
// per interior voxel, and integrates it by a Neumann Poisson solve. The result is clamped and
// optionally denoised, repeating until the relative change falls below tolerance or maxIterations
// is reached. A reference then scales the map to absolute values. On failure ok stays false and
// error holds the reason.
cdiHarmonicBzResult cdiHarmonicBz(const std::vector<cdiHarmonicBzInjection>& injections,
                                  const cdiScalarDataset& mask, const cdiHarmonicBzOptions& options)
{
    using namespace cdiHarmonicBzSteps;
    cdiHarmonicBzResult result;
    result.error = CheckInputs(injections, mask, options);
    if (!result.error.empty())
        return result;

    const int nx = mask.GetNx();
    const int ny = mask.GetNy();
    const int nz = mask.GetNz();
    const double dx = mask.Getdelx();
    const double dy = mask.Getdely();
    const double dz = mask.Getdelz();
    // Only voxels edgeBand layers inside the edge get a source and a gradient. The rest of the
    // mask keeps gradient 0 and gets its values only through the integration.
    const cdiScalarDataset interior = Interior(mask, options.edgeBand);
    bool anyInterior = false;
    for (std::size_t i = 0; i < interior.Size() && !anyInterior; ++i)
        anyInterior = interior.Data()[i] != 0.0;
    if (!anyInterior) {
        result.error = "the object has no voxel " + std::to_string(options.edgeBand) +
                       " voxels inside its edge";
        return result;
    }

    // (1/mu0) lap Bz_j on the interior: the right-hand sides of the 2x2 systems.
    std::vector<cdiScalarDataset> sources;
    for (const cdiHarmonicBzInjection& injection : injections) {
        cdiScalarDataset field(nx, ny, nz, dx, dy, dz);
        // Bz values are placed on a grid with the mask's spacings; CheckInputs has already matched
        // the voxel counts.
        std::copy(injection.fieldBz.Data(), injection.fieldBz.Data() + mask.Size(), field.Data());
        // The Bz is smoothed before the Laplacian, since second differences amplify noise. Sources
        // are then divided by mu0 on the interior and set to 0 elsewhere.
        cdiScalarDataset lap = PlaneLaplacian(SmoothInside(field, mask, options.smoothingMm), mask);
        for (std::size_t i = 0; i < lap.Size(); ++i)
            lap.Data()[i] = interior.Data()[i] != 0.0 ? lap.Data()[i] / cdiConstants::Mu0 : 0.0;
        sources.push_back(std::move(lap));
    }

    cdiScalarDataset sigma(nx, ny, nz, dx, dy, dz);
    for (std::size_t i = 0; i < mask.Size(); ++i)
        sigma.Data()[i] = mask.Data()[i] != 0.0 ? 1.0 : 0.0;

    cdiConductionOptions poissonOptions = options.solver;
    poissonOptions.slicesAlone = true; // only the in-plane gradient is known
    for (int iteration = 1; iteration <= options.maxIterations; ++iteration) {
        std::vector<cdiConductionResult> solved;
        for (std::size_t j = 0; j < injections.size(); ++j) {
            // Every injection is solved again with the current sigma on each iteration. The first
            // failure ends the run, naming the injection.
            solved.push_back(
                cdiSolveConduction(sigma, mask, injections[j].electrodes, options.solver));
            if (!solved.back().ok) {
                result.error = "the potential of injection " + std::to_string(j + 1) +
                               " cannot be solved: " + solved.back().error;
                return result;
            }
        }
        // The crossing test runs once, on the first iteration's currents from uniform sigma, and
        // uses only injections 1 and 2.
        if (iteration == 1) {
            const double crossing =
                MedianCrossing(solved[0].jx, solved[0].jy, solved[1].jx, solved[1].jy, interior);
            if (crossing < MinimumCrossing) {
                std::ostringstream line;
                line << "the currents of injections 1 and 2 run parallel (median |sin| of their "
                        "angle "
                     << crossing
                     << "), so the 2x2 system for grad sigma is singular: inject through "
                        "electrode pairs whose currents cross";
                result.error = line.str();
                return result;
            }
        }

        // grad sigma at each interior voxel from the regularised normal equations.
        cdiScalarDataset gx(nx, ny, nz, dx, dy, dz);
        cdiScalarDataset gy(nx, ny, nz, dx, dy, dz);
        for (std::size_t i = 0; i < mask.Size(); ++i) {
            if (interior.Data()[i] == 0.0)
                continue;
            double m11 = 0.0, m12 = 0.0, m22 = 0.0, r1 = 0.0, r2 = 0.0;
            // Each injection adds one equation per voxel: a1 gx + a2 gy = b, with a = (du/dy,
            // -du/dx) and b its source. The normal equations M g = r are summed over the
            // injections, so more than two give a least-squares fit.
            for (std::size_t j = 0; j < injections.size(); ++j) {
                // Row (du/dy, -du/dx) with grad u = -J / sigma.
                const double ux = -solved[j].jx.Data()[i] / sigma.Data()[i];
                const double uy = -solved[j].jy.Data()[i] / sigma.Data()[i];
                const double a1 = uy;
                const double a2 = -ux;
                const double b = sources[j].Data()[i];
                m11 += a1 * a1;
                m12 += a1 * a2;
                m22 += a2 * a2;
                r1 += a1 * b;
                r2 += a2 * b;
            }
            // For example, m11 4, m22 1 and m12 2 are singular (det 0). Lambda is then 0.05 and
            // det = 4.05 * 1.05 - 4 = 0.2525, so a solution exists. A voxel where every entry is 0
            // keeps gradient 0.
            const double lambda = CrossingRegularisation * (m11 + m22);
            const double a = m11 + lambda;
            const double d = m22 + lambda;
            const double det = a * d - m12 * m12;
            if (!(det > 0.0))
                continue;
            // Cramer's rule for the symmetric 2x2 system [a m12; m12 d] g = r.
            gx.Data()[i] = (d * r1 - m12 * r2) / det;
            gy.Data()[i] = (a * r2 - m12 * r1) / det;
        }

        // The divergence of the estimated gradient, solved with zero-flux boundaries in each slice
        // alone, gives the deviation of sigma that is added to the starting level 1.
        const cdiPoissonResult integral = cdiSolvePoisson(
            FaceDivergence(gx, gy, mask), mask, cdiPoissonBoundary::Neumann, poissonOptions);
        if (!integral.ok) {
            result.error =
                "the conductivity cannot be integrated from its gradient: " + integral.error;
            return result;
        }
        cdiScalarDataset next(nx, ny, nz, dx, dy, dz);
        // Voxels outside the mask stay 0. For example, an integral of -0.98 gives 0.02, which is
        // raised to 0.05.
        for (std::size_t i = 0; i < mask.Size(); ++i)
            if (mask.Data()[i] != 0.0)
                next.Data()[i] =
                    std::max(MinimumRelativeConductivity, 1.0 + integral.value.Data()[i]);
        // The denoised map is clamped again, because the denoising can bring values below the
        // floor.
        if (options.totalVariation > 0.0) {
            cdiScalarDataset denoised = DenoiseTotalVariation(next, mask, options.totalVariation);
            for (std::size_t i = 0; i < mask.Size(); ++i)
                if (mask.Data()[i] != 0.0)
                    next.Data()[i] = std::max(MinimumRelativeConductivity, denoised.Data()[i]);
        }
        // Each iteration is compared with the one before. iterations and finalChange describe the
        // last iteration run, whether or not it converged.
        result.finalChange = RelativeChange(next, sigma, mask);
        result.iterations = iteration;
        sigma.Swap(next);
        if (result.finalChange < options.tolerance) {
            result.converged = true;
            break;
        }
    }

    // Reference::None keeps the scale at 1, so the map stays relative and absolute is false.
    double scale = 1.0;
    if (options.reference == cdiHarmonicBzOptions::Reference::Region) {
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t i = 0; i < mask.Size(); ++i)
            if (mask.Data()[i] != 0.0 && options.referenceMask.Data()[i] != 0.0) {
                sum += sigma.Data()[i];
                ++count;
            }
        // The scale makes the mean over the reference voxels equal referenceConductivity. A mean
        // of 0.8 with 0.4 S/m gives 0.5. CheckInputs ensures at least one such voxel.
        scale = options.referenceConductivity / (sum / static_cast<double>(count));
    } else if (options.reference == cdiHarmonicBzOptions::Reference::Voltage) {
        const cdiHarmonicBzInjection& injection =
            injections[static_cast<std::size_t>(options.referenceInjection)];
        const cdiConductionResult solved =
            cdiSolveConduction(sigma, mask, injection.electrodes, options.solver);
        if (!solved.ok) {
            result.error = "the reference voltage's potential cannot be solved: " + solved.error;
            return result;
        }
        // Uses electrodes 0 and 1 of the named injection, potential of the first minus the second,
        // solved once more on the final relative map.
        const cdiElectrode& a = injection.electrodes[0];
        const cdiElectrode& b = injection.electrodes[1];
        const double voltage =
            solved.potential.GetValue(a.x, a.y, a.z) - solved.potential.GetValue(b.x, b.y, b.z);
        // The potential of a map scaled by s is the relative one over s.
        scale = voltage / options.referenceVoltage;
        // For example, 2 V on the relative map with 0.5 V given yields scale 4. A zero, negative
        // or non-finite scale, as from a voltage of the opposite sign, is rejected.
        if (!(scale > 0.0) || !std::isfinite(scale)) {
            result.error = "the reference voltage's sign disagrees with the injection's current";
            return result;
        }
    }
    // Scaling leaves voxels outside the mask at 0.
    sigma *= scale;
    result.absolute = options.reference != cdiHarmonicBzOptions::Reference::None;
    result.conductivity.Swap(sigma);
    result.ok = true;
    return result;
}

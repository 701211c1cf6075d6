// The echoes of a dataset: current times, each echo's field change, and the
// inverse-variance combination with its standard deviation.
#include "cdiEchoes.h"

#include <cmath>
#include <sstream>

#include "cdiConstants.h"
#include "cdiFieldMap.h"
#include "cdiThreads.h"
#include "cdiUnwrap.h"
#include "cdiVariables.h"

namespace {

// Echo times of the two cycles agree when they differ by less than this (s): well below
// the 1 microsecond the scanners and ISMRMRD headers give them in, above rounding.
constexpr double EchoTimeTolerance = 1e-9;

// Compares voxel counts only; spacings are not checked.
bool SameSizes(const cdiScalarDataset& a, const cdiScalarDataset& b)
{
    return a.GetNx() == b.GetNx() && a.GetNy() == b.GetNy() && a.GetNz() == b.GetNz();
}

// The angle within -pi..pi.
double Wrapped(double angle)
{
    // Atan2 of sine and cosine folds any angle into -pi..pi. For example, 3.5 rad becomes 3.5 - 2
    // pi, about -2.78.
    return std::atan2(std::sin(angle), std::cos(angle));
}

std::string Milliseconds(double seconds)
{
    std::ostringstream text;
    text << seconds * 1000.0 << " ms";
    return text.str();
}

} // namespace

// The current runs from currentStart to the echo in each of the two cycles, hence twice the gap.
// TE 20 ms with a start at 5 ms gives Tc 30 ms. A start at or after the echo gives 0 or less.
double cdiEchoCurrentTime(double echoTime, double currentStart)
{
    return 2.0 * (echoTime - currentStart);
}

// Checks in this order: the echo counts, then for each echo finiteness, agreement within
// EchoTimeTolerance, and a positive current time. The first problem found is returned, so later
// echoes are not examined. Only cycle 1's times form Tc, since they have matched cycle 2's.
std::string cdiEchoTimesProblem(const std::vector<double>& cycle1,
                                const std::vector<double>& cycle2, double currentStart)
{
    if (cycle1.size() != cycle2.size())
        return "phase cycle 1 has " + std::to_string(cycle1.size()) + " echoes and phase cycle 2 " +
               std::to_string(cycle2.size()) + ": an echo is missing in one cycle";
    for (std::size_t n = 0; n < cycle1.size(); ++n) {
        const std::string echo = "echo " + std::to_string(n + 1);
        if (!std::isfinite(cycle1[n]) || !std::isfinite(cycle2[n]))
            return "the echo time of " + echo + " is not a number";
        if (std::fabs(cycle1[n] - cycle2[n]) > EchoTimeTolerance)
            return "the echo time of " + echo + " differs between the cycles (" +
                   Milliseconds(cycle1[n]) + " and " + Milliseconds(cycle2[n]) + ")";
        // Written as a negated comparison, so a NaN current start also fails.
        if (!(cdiEchoCurrentTime(cycle1[n], currentStart) > 0.0))
            return "the current time Tc of " + echo + ", 2 x (echo time " +
                   Milliseconds(cycle1[n]) + " - current start " + Milliseconds(currentStart) +
                   "), is not above 0";
    }
    return std::string();
}

void cdiEchoField(const cdiVariables& vars, const cdiDataset& dataset, const cdiEchoImages& echo,
                  cdiScalarDataset& mask, cdiUnwrap& unwrapper, cdiScalarDataset& field)
{
    // When secondMinusFirst is set the difference is phase[1] - phase[0]; otherwise it is phase[0]
    // - phase[1].
    const cdiScalarDataset& minuend = echo.phase[dataset.secondMinusFirst ? 1 : 0];
    const cdiScalarDataset& subtrahend = echo.phase[dataset.secondMinusFirst ? 0 : 1];
    // Field takes the minuend's values and sizes; the subtrahend is then removed voxel by voxel
    // and each result wrapped.
    cdiScalarDataset difference(minuend);
    field.Swap(difference);
    double* v = field.Data();
    const double* s = subtrahend.Data();
    // The angle of S_a conj(S_b): the difference brought back within +-pi.
    for (std::size_t i = 0; i < field.Size(); ++i)
        v[i] = Wrapped(v[i] - s[i]);
    cdiFieldMap::UnwrapPhase(vars, dataset, unwrapper, field, mask);
    // Each echo is divided by the factor of its own Tc, which puts echoes with different current
    // times on one tesla scale.
    field /= cdiPhaseToFieldFactor(vars, echo.currentTime);
}

bool cdiCombineEchoes(const cdiVariables& vars, const cdiDataset& dataset,
                      const std::vector<cdiEchoImages>& echoes, cdiScalarDataset& mask,
                      cdiEchoCombination& combination, std::string& error)
{
    // All inputs are checked before any work: an empty list, sizes that differ from the mask, or a
    // Tc not above 0 fail. A noise value not above 0 only switches every echo to unit noise.
    if (echoes.empty()) {
        error = "The " + dataset.name + " dataset has no echo to combine.";
        return false;
    }
    bool noiseKnown = true;
    for (std::size_t n = 0; n < echoes.size(); ++n) {
        const cdiEchoImages& echo = echoes[n];
        for (int c = 0; c < 2; ++c)
            if (!SameSizes(echo.magnitude[c], mask) || !SameSizes(echo.phase[c], mask)) {
                error = "The images of echo " + std::to_string(n + 1) + " of the " + dataset.name +
                        " dataset do not have the mask's sizes.";
                return false;
            }
        if (!(echo.currentTime > 0.0)) {
            error = "The current time Tc of echo " + std::to_string(n + 1) + " of the " +
                    dataset.name + " dataset is not above 0.";
            return false;
        }
        if (!(echo.noiseSigma[0] > 0.0) || !(echo.noiseSigma[1] > 0.0))
            noiseKnown = false;
    }

    const int nx = mask.GetNx(), ny = mask.GetNy(), nz = mask.GetNz();
    // With two-dimensional unwrapping the outermost rows and columns of each slice are left out,
    // so they stay 0 in field and sigma.
    const bool borderCleared = vars.unwrap_dimension == 2;
    // One unwrapper sized to the mask serves every echo in turn.
    cdiUnwrap unwrapper;
    unwrapper.SetSize(nx, ny, nz);
    // Sums of w dB and of w per voxel, and each echo's weights for its mean share.
    cdiScalarDataset weightedField(nx, ny, nz, mask.Getdelx(), mask.Getdely(), mask.Getdelz());
    cdiScalarDataset weightSum(weightedField);
    std::vector<cdiScalarDataset> weights(echoes.size());
    for (std::size_t n = 0; n < echoes.size(); ++n) {
        const cdiEchoImages& echo = echoes[n];
        cdiScalarDataset field;
        cdiEchoField(vars, dataset, echo, mask, unwrapper, field);
        const double k = cdiPhaseToFieldFactor(vars, echo.currentTime);
        const double sigma1 = noiseKnown ? echo.noiseSigma[0] : 1.0;
        const double sigma2 = noiseKnown ? echo.noiseSigma[1] : 1.0;
        cdiScalarDataset& w = weights[n];
        w.SetSize(nx, ny, nz, mask.Getdelx(), mask.Getdely(), mask.Getdelz());
        // Blocks of slices run in parallel. Each voxel index lies in one slice, so threads write
        // disjoint entries of w, weightSum and weightedField.
        cdiThreads::ForBlocks(nz, [&](int zFirst, int zLast) {
            for (int z = zFirst; z < zLast; ++z)
                for (int y = 0; y < ny; ++y)
                    for (int x = 0; x < nx; ++x) {
                        const std::size_t i = mask.Index(x, y, z);
                        const bool border = x == 0 || y == 0 || x == nx - 1 || y == ny - 1;
                        // Only mask values exactly 1 take part; any other value is skipped like 0.
                        if (mask.Data()[i] != 1.0 || (borderCleared && border))
                            continue;
                        const double m1 = echo.magnitude[0].Data()[i];
                        const double m2 = echo.magnitude[1].Data()[i];
                        // A voxel without signal in a cycle carries no phase: weight 0.
                        if (!(m1 > 0.0) || !(m2 > 0.0))
                            continue;
                        // For example, sigma 2 with M1 100 and M2 50 gives 0.0004 + 0.0016 =
                        // 0.002, so the weight is k^2 / 0.002. Doubling Tc doubles k and so
                        // quadruples the weight.
                        const double phaseVariance =
                            (sigma1 / m1) * (sigma1 / m1) + (sigma2 / m2) * (sigma2 / m2);
                        const double weight = k * k / phaseVariance;
                        w.Data()[i] = weight;
                        weightSum.Data()[i] += weight;
                        weightedField.Data()[i] += weight * field.Data()[i];
                    }
        });
    }

    combination.field.SetSize(nx, ny, nz, mask.Getdelx(), mask.Getdely(), mask.Getdelz());
    combination.sigma.SetSize(nx, ny, nz, mask.Getdelx(), mask.Getdely(), mask.Getdelz());
    std::vector<long double> shares(echoes.size(), 0.0L);
    long long voxels = 0;
    // Voxels where no echo contributed keep 0 and are left out of the shares. In each counted
    // voxel the echoes' weights are divided by their sum, so the shares add to 1 and every voxel
    // counts equally in meanWeights.
    for (std::size_t i = 0; i < mask.Size(); ++i) {
        const double sum = weightSum.Data()[i];
        if (!(sum > 0.0))
            continue;
        combination.field.Data()[i] = weightedField.Data()[i] / sum;
        // Without measured noise the weights have no absolute scale, so sigma is reported as 0.
        combination.sigma.Data()[i] = noiseKnown ? 1.0 / std::sqrt(sum) : 0.0;
        for (std::size_t n = 0; n < echoes.size(); ++n)
            shares[n] += weights[n].Data()[i] / sum;
        ++voxels;
    }
    combination.meanWeights.assign(echoes.size(), 0.0);
    // With no contributing voxel every mean share is 0, avoiding a division by zero.
    for (std::size_t n = 0; n < echoes.size(); ++n)
        combination.meanWeights[n] =
            voxels > 0 ? static_cast<double>(shares[n] / static_cast<long double>(voxels)) : 0.0;
    return true;
}

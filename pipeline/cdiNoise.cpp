// Noise of a run: measured in the noise box, propagated to the field maps and Jz, summarised.
#include "cdiNoise.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "cdiConstants.h"
#include "cdiThreads.h"

namespace {

// The field maps are quoted in nanotesla.
constexpr double NanoteslaPerTesla = 1e9;

// Four significant digits, in exponent form for large values: 0.000123456 gives "0.0001235" and
// 123456 gives "1.235e+05".
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// Equal sizes are not enough: both must hold data, so every function below returns early on an
// empty dataset.
bool SameSizes(const cdiScalarDataset& a, const cdiScalarDataset& b)
{
    return a.GetNx() == b.GetNx() && a.GetNy() == b.GetNy() && a.GetNz() == b.GetNz() &&
           a.HasData() && b.HasData();
}

} // namespace

// The box keeps its fixed start and has its far edges clamped to the image, so a small matrix
// shrinks it; with nz 0, z is at most -1.
cdiNoiseBox cdiNoiseBox::Of(int nx, int ny, int nz)
{
    using namespace cdiConstants;
    cdiNoiseBox box;
    box.x0 = MaskBoxStart;
    box.y0 = MaskBoxStart;
    box.x1 = std::min(MaskBoxEnd, nx - 1);
    box.y1 = std::min(MaskBoxEnd, ny - 1);
    box.z = std::min(MaskBoxSlice, nz - 1);
    return box;
}

// Counts one slice's voxels; a box whose end lies before its start, or that has no slice, counts
// 0.
long long cdiNoiseBox::Voxels() const
{
    if (x1 < x0 || y1 < y0 || z < 0)
        return 0;
    return static_cast<long long>(x1 - x0 + 1) * (y1 - y0 + 1);
}

double cdiNoiseSigma(const cdiScalarDataset& magnitude, const cdiScalarDataset& phase,
                     const cdiNoiseBox& box)
{
    // Fewer than two voxels, images that differ, or a box reaching past the image give 0, which
    // Snr turns into an infinite SNR.
    const long long n = box.Voxels();
    if (n < 2 || !SameSizes(magnitude, phase) || box.x1 >= magnitude.GetNx() ||
        box.y1 >= magnitude.GetNy() || box.z >= magnitude.GetNz())
        return 0.0;
    // Two passes: the means, then the squared deviations from them.
    double sumRe = 0.0, sumIm = 0.0;
    // Magnitude and phase are turned back into real and imaginary parts, so the noise is measured
    // on the complex signal.
    for (int y = box.y0; y <= box.y1; ++y)
        for (int x = box.x0; x <= box.x1; ++x) {
            const double m = magnitude.GetValue(x, y, box.z), p = phase.GetValue(x, y, box.z);
            sumRe += m * std::cos(p);
            sumIm += m * std::sin(p);
        }
    const double meanRe = sumRe / n, meanIm = sumIm / n;
    // Sigma is per part: the squared deviations of both parts summed and divided by 2(n - 1); e.g.
    // 4 voxels whose squares sum to 6 give sqrt(6 / 6) = 1.
    double squares = 0.0;
    for (int y = box.y0; y <= box.y1; ++y)
        for (int x = box.x0; x <= box.x1; ++x) {
            const double m = magnitude.GetValue(x, y, box.z), p = phase.GetValue(x, y, box.z);
            const double re = m * std::cos(p) - meanRe, im = m * std::sin(p) - meanIm;
            squares += re * re + im * im;
        }
    // Each part loses one degree of freedom to its mean.
    return std::sqrt(squares / (2.0 * (n - 1)));
}

double cdiMeanInside(const cdiScalarDataset& values, const cdiScalarDataset& mask)
{
    if (!SameSizes(values, mask))
        return 0.0;
    double sum = 0.0;
    long long count = 0;
    const double* v = values.Data();
    const double* m = mask.Data();
    for (std::size_t i = 0; i < values.Size(); ++i)
        if (m[i] == 1.0) {
            sum += v[i];
            ++count;
        }
    return count > 0 ? sum / count : 0.0;
}

double cdiMedianInside(const cdiScalarDataset& values, const cdiScalarDataset& mask,
                       const cdiScalarDataset* mask2)
{
    if (!SameSizes(values, mask) || (mask2 && !SameSizes(values, *mask2)))
        return 0.0;
    const double* v = values.Data();
    const double* m = mask.Data();
    const double* m2 = mask2 ? mask2->Data() : nullptr;
    // A voxel is inside when the first mask is 1.0 and, if a second mask is given, that one is 1.0
    // too.
    auto isInside = [&](std::size_t i) { return m[i] == 1.0 && (!m2 || m2[i] == 1.0); };
    const std::size_t n = values.Size();
    std::size_t count = 0;
    // Counting first lets the vector be reserved once.
    for (std::size_t i = 0; i < n; ++i)
        count += isInside(i);
    std::vector<double> inside;
    inside.reserve(count);
    for (std::size_t i = 0; i < n; ++i)
        if (isInside(i))
            inside.push_back(v[i]);
    if (inside.empty())
        return 0.0;
    const std::size_t middle = inside.size() / 2;
    // nth_element puts the middle order statistic at middle, with only smaller or equal values
    // before it.
    std::nth_element(inside.begin(), inside.begin() + middle, inside.end());
    const double upper = inside[middle];
    if (inside.size() % 2 != 0)
        return upper;
    // For an even count the lower middle is the largest element before middle: {4, 1, 3, 2} gives
    // upper 3, lower 2 and a median of 2.5.
    const double lower = *std::max_element(inside.begin(), inside.begin() + middle);
    return (lower + upper) / 2.0;
}

void cdiFieldSigma(const cdiScalarDataset& magnitude1, const cdiScalarDataset& magnitude2,
                   double sigma1, double sigma2, double k, const cdiScalarDataset& mask,
                   bool borderCleared, cdiScalarDataset& sigmaB)
{
    const int nx = magnitude1.GetNx(), ny = magnitude1.GetNy(), nz = magnitude1.GetNz();
    if (!SameSizes(magnitude1, magnitude2) || !SameSizes(magnitude1, mask))
        return;
    // sigmaB takes the magnitude's size and voxel sizes when it does not match already; otherwise
    // only its values are overwritten.
    if (!SameSizes(magnitude1, sigmaB))
        sigmaB.SetSize(nx, ny, nz, magnitude1.Getdelx(), magnitude1.Getdely(),
                       magnitude1.Getdelz());
    // Per voxel sigma is sqrt((sigma1/M1)^2 + (sigma2/M2)^2) / |k|, both cycles' phase noise over
    // k; e.g. sigma 2 and magnitude 100 in both with k 1 gives about 0.0283.
    const double scale = 1.0 / std::fabs(k);
    // (sigma / M)^2, 0 for an image without noise whatever its magnitude.
    auto phaseVariance = [](double sigma, double m) {
        return sigma == 0.0 ? 0.0 : (sigma / m) * (sigma / m);
    };
    // Slices are split into blocks [zFirst, zLast) run on threads, and each voxel is written by
    // one block only.
    cdiThreads::ForBlocks(nz, [&](int zFirst, int zLast) {
        for (int z = zFirst; z < zLast; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    const std::size_t i = mask.Index(x, y, z);
                    const bool border = x == 0 || y == 0 || x == nx - 1 || y == ny - 1;
                    double s = 0.0;
                    // Voxels outside the mask, and with borderCleared the in-plane edge of the
                    // image, are set to 0.
                    if (mask.Data()[i] == 1.0 && !(borderCleared && border))
                        s = std::sqrt(phaseVariance(sigma1, magnitude1.Data()[i]) +
                                      phaseVariance(sigma2, magnitude2.Data()[i])) *
                            scale;
                    sigmaB.Data()[i] = s;
                }
    });
}

void cdiJzSigma(cdiScalarDataset& varianceBx, const cdiScalarDataset& varianceBy, int signBx,
                int signBy, const cdiScalarDataset& maskBx, const cdiScalarDataset& maskBy)
{
    if (!SameSizes(varianceBx, varianceBy) || !SameSizes(varianceBx, maskBx) ||
        !SameSizes(varianceBx, maskBy))
        return;
    // Squaring the signs gives a weight of 1 for a sign of 1 or -1 and 0 for a sign of 0, which
    // drops that field's variance.
    const double wx = static_cast<double>(signBx) * signBx;
    const double wy = static_cast<double>(signBy) * signBy;
    double* v = varianceBx.Data();
    const double* vy = varianceBy.Data();
    const double* mx = maskBx.Data();
    const double* my = maskBy.Data();
    const std::size_t slice = static_cast<std::size_t>(varianceBx.GetNx()) * varianceBx.GetNy();
    cdiThreads::ForBlocks(varianceBx.GetNz(), [&](int zFirst, int zLast) {
        // Each block covers whole slices of the flat arrays; sqrt of the weighted variances over
        // Mu0, multiplied by both masks, replaces varianceBx in place.
        for (std::size_t i = slice * zFirst; i < slice * zLast; ++i)
            v[i] = std::sqrt(wx * v[i] + wy * vy[i]) / cdiConstants::Mu0 * mx[i] * my[i];
    });
}

double cdiImageNoise::Snr() const
{
    // No measured noise, including a box too small to measure, gives an infinite SNR, written as
    // "infinite" in the lines.
    return sigma > 0.0 ? meanMagnitude / sigma : std::numeric_limits<double>::infinity();
}

cdiImageNoise cdiMeasureImageNoise(const std::string& dataset, int cycle,
                                   const cdiScalarDataset& magnitude, const cdiScalarDataset& phase,
                                   const cdiScalarDataset& mask, const cdiNoiseBox& box)
{
    cdiImageNoise noise;
    noise.dataset = dataset;
    noise.cycle = cycle;
    noise.sigma = cdiNoiseSigma(magnitude, phase, box);
    noise.meanMagnitude = cdiMeanInside(magnitude, mask);
    // maskVoxels is counted only when mask and magnitude match; otherwise it keeps its default.
    if (SameSizes(magnitude, mask))
        noise.maskVoxels = std::count(mask.Data(), mask.Data() + mask.Size(), 1.0);
    return noise;
}

std::vector<std::string> cdiNoiseLines(const cdiNoiseSummary& summary, const std::string& jzUnit)
{
    std::vector<std::string> lines;
    for (const cdiImageNoise& image : summary.images) {
        const double snr = image.Snr();
        lines.push_back(image.dataset + " cycle " + std::to_string(image.cycle) + ": sigma " +
                        Number(image.sigma) + ", mean magnitude " + Number(image.meanMagnitude) +
                        " in its mask, SNR " + (std::isinf(snr) ? "infinite" : Number(snr)));
    }
    // Field medians are held in tesla and written in nanotesla; Jz is written in the unit the
    // caller passes.
    if (summary.maps) {
        lines.push_back("field noise (median inside the masks): Bx " +
                        Number(summary.fieldMedianBx * NanoteslaPerTesla) + " nT, By " +
                        Number(summary.fieldMedianBy * NanoteslaPerTesla) + " nT");
        lines.push_back("Jz noise (median inside the eroded masks): " + Number(summary.jzMedian) +
                        " " + jzUnit);
    }
    return lines;
}

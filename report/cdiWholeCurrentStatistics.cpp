// Sums of squares over the voxels where the run formed the whole current, in long double.
#include "cdiWholeCurrentStatistics.h"

#include <cmath>

namespace {

// Root mean square from a running sum of squares. A count of 0 gives 0 instead of dividing by
// zero. For example, squares 8 over 2 voxels gives sqrt(4) = 2.
double Rms(long double squares, long long count)
{
    return count > 0 ? static_cast<double>(std::sqrt(squares / count)) : 0.0;
}

long double Square(double v)
{
    // Widens to long double before multiplying, so neither the square nor the running sums it
    // feeds lose precision.
    return static_cast<long double>(v) * v;
}

} // namespace

double cdiWholeCurrentStatistics::Ratio() const
{
    // For example, divergenceRms 3 over predictedRms 1.5 gives 2. Without a noise map, or with
    // predictedRms 0, the result is 0.
    return havePredicted && predictedRms > 0.0 ? divergenceRms / predictedRms : 0.0;
}

cdiWholeCurrentStatistics cdiWholeCurrentStatistics::Of(const cdiScalarDataset& jx,
                                                        const cdiScalarDataset& jy,
                                                        const cdiScalarDataset& jz,
                                                        const cdiScalarDataset& magnitude)
{
    cdiWholeCurrentStatistics s;
    long double x2 = 0.0L, y2 = 0.0L, z2 = 0.0L, m2 = 0.0L;
    // Only magnitude's size bounds the loop, and jx, jy and jz are read at the same index. An
    // empty magnitude leaves every figure at 0.
    const std::size_t count = magnitude.HasData() ? magnitude.Size() : 0;
    for (std::size_t v = 0; v < count; ++v) {
        const double m = magnitude.Data()[v];
        // A zero or non-finite magnitude marks a voxel with no formed current. Such a voxel adds
        // to no sum and not to voxels.
        if (m == 0.0 || !std::isfinite(m))
            continue;
        ++s.voxels;
        x2 += Square(jx.Data()[v]);
        y2 += Square(jy.Data()[v]);
        z2 += Square(jz.Data()[v]);
        m2 += Square(m);
        if (m > s.maxMagnitude)
            s.maxMagnitude = m;
    }
    // All four RMS values divide by the same count of formed voxels.
    s.rmsJx = Rms(x2, s.voxels);
    s.rmsJy = Rms(y2, s.voxels);
    s.rmsJz = Rms(z2, s.voxels);
    s.rmsMagnitude = Rms(m2, s.voxels);
    return s;
}

void cdiWholeCurrentStatistics::AddDivergence(const cdiScalarDataset& divergence,
                                              const cdiScalarDataset* sigmaDivergence)
{
    long double d2 = 0.0L, p2 = 0.0L;
    long long counted = 0;
    // Each call replaces the earlier divergence figures rather than adding to them.
    const std::size_t count = divergence.HasData() ? divergence.Size() : 0;
    for (std::size_t v = 0; v < count; ++v) {
        const double d = divergence.Data()[v];
        const double sigma = sigmaDivergence ? sigmaDivergence->Data()[v] : 0.0;
        // With a noise map a voxel counts when its sigma is positive and finite, even if d is 0.
        // Without a map it counts when d is not 0. For example, d = 0 with sigma = 0.2 counts only
        // when the map is given.
        const bool formed = sigmaDivergence ? sigma > 0.0 && std::isfinite(sigma) : d != 0.0;
        if (!formed || !std::isfinite(d))
            continue;
        ++counted;
        d2 += Square(d);
        // Without a map sigma is 0 here, so p2 stays 0 and predictedRms is not formed from it.
        p2 += Square(sigma);
    }
    divergenceVoxels = counted;
    divergenceRms = Rms(d2, counted);
    // A noise map with no counted voxel still leaves havePredicted false, so Ratio gives 0.
    havePredicted = sigmaDivergence != nullptr && counted > 0;
    predictedRms = havePredicted ? Rms(p2, counted) : 0.0;
}

// Relative RMS and largest error of a result against the truth, slice by slice.
#include "cdiTruthError.h"

#include <cmath>

namespace {

// Running totals for one slice or for the whole volume. Squared error and squared truth are summed
// separately, so the relative RMS is formed once from the sums rather than averaged from per-slice
// ratios.
struct Sums {
    long long voxels = 0;
    long long finiteTruth = 0;
    long double error = 0.0L;
    long double truth = 0.0L;
    double maxAbs = 0.0;

    // Merges a slice into the total. Counts and sums add, but the largest error is the larger of
    // the two, not their sum.
    void Add(const Sums& other)
    {
        voxels += other.voxels;
        finiteTruth += other.finiteTruth;
        error += other.error;
        truth += other.truth;
        if (other.maxAbs > maxAbs)
            maxAbs = other.maxAbs;
    }

    cdiTruthFigures Figures() const
    {
        cdiTruthFigures figures;
        figures.voxels = voxels;
        figures.finiteTruth = finiteTruth;
        figures.maxAbsError = maxAbs;
        // A NaN sum (a truth that is not finite somewhere) passes on as NaN.
        if (finiteTruth > 0 && !(truth == 0.0L))
            figures.relativeRms = static_cast<double>(std::sqrt(error / truth));
        return figures;
    }
};

} // namespace

cdiTruthError cdiTruthError::Of(const cdiScalarDataset& result, const cdiScalarDataset& truth,
                                const cdiScalarDataset& region)
{
    cdiTruthError comparison;
    Sums total;
    for (int z = 0; z < result.GetNz(); ++z) {
        Sums slice;
        for (int y = 0; y < result.GetNy(); ++y)
            for (int x = 0; x < result.GetNx(); ++x) {
                // Only voxels whose region value is exactly 1.0 are compared; any other value, a
                // fractional one included, is skipped.
                if (region.GetValue(x, y, z) != 1.0)
                    continue;
                const double t = truth.GetValue(x, y, z);
                const double d = result.GetValue(x, y, z) - t;
                ++slice.voxels;
                if (std::isfinite(t))
                    ++slice.finiteTruth;
                // A voxel whose truth is not finite still adds to both sums, which then make the
                // relative RMS NaN.
                slice.error += static_cast<long double>(d) * d;
                slice.truth += static_cast<long double>(t) * t;
                if (std::fabs(d) > slice.maxAbs)
                    slice.maxAbs = std::fabs(d);
            }
        // Every slice gets an entry, even one with no region voxels, so index z always stays slice
        // z.
        comparison.slices.push_back(slice.Figures());
        total.Add(slice);
    }
    comparison.all = total.Figures();
    return comparison;
}

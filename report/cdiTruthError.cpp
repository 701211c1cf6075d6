// Relative RMS and largest error of Jz against the truth, slice by slice.
#include "cdiTruthError.h"

#include <cmath>
#include <limits>

namespace {

// Running sums for one slice or the whole region, kept in long double so that many squared terms
// add up without losing small ones.
struct Sums {
    long long voxels = 0;
    long double error = 0.0L;
    long double truth = 0.0L;
    double maxAbs = 0.0;
    long long finiteTruth = 0;
    bool notFinite = false;

    // relativeRms is sqrt(sum of d² / sum of t²): error 1 and truth 4 give 0.5; with no truth
    // energy it is not set here.
    cdiTruthFigures Figures() const
    {
        cdiTruthFigures figures;
        figures.voxels = voxels;
        figures.maxAbsError = maxAbs;
        figures.finiteTruth = finiteTruth;
        // A NaN among the values would otherwise fail every comparison and read as 0.
        if (notFinite)
            figures.relativeRms = std::numeric_limits<double>::quiet_NaN();
        else if (truth > 0.0L)
            figures.relativeRms = static_cast<double>(std::sqrt(error / truth));
        return figures;
    }
};

} // namespace

cdiTruthError cdiTruthError::Of(const cdiScalarDataset& jz, const cdiScalarDataset& truth,
                                const cdiScalarDataset& region)
{
    cdiTruthError result;
    Sums total;
    for (int z = 0; z < jz.GetNz(); ++z) {
        Sums slice;
        for (int y = 0; y < jz.GetNy(); ++y)
            for (int x = 0; x < jz.GetNx(); ++x) {
                // Only voxels whose region value is exactly 1.0 count.
                if (region.GetValue(x, y, z) != 1.0)
                    continue;
                const double t = truth.GetValue(x, y, z);
                const double d = jz.GetValue(x, y, z) - t;
                ++slice.voxels;
                if (std::isfinite(t))
                    ++slice.finiteTruth;
                // A NaN truth makes d NaN too, so this also catches non-finite truth.
                if (!std::isfinite(d))
                    slice.notFinite = true;
                slice.error += static_cast<long double>(d) * d;
                slice.truth += static_cast<long double>(t) * t;
                // A NaN d fails this comparison and never becomes the largest error.
                if (std::fabs(d) > slice.maxAbs)
                    slice.maxAbs = std::fabs(d);
            }
        // One entry per z, even for a slice with no region voxels.
        result.slices.push_back(slice.Figures());
        total.voxels += slice.voxels;
        total.error += slice.error;
        total.truth += slice.truth;
        total.finiteTruth += slice.finiteTruth;
        total.notFinite = total.notFinite || slice.notFinite;
        if (slice.maxAbs > total.maxAbs)
            total.maxAbs = slice.maxAbs;
    }
    // The total comes from the pooled sums, not from averaging the slices' ratios.
    result.all = total.Figures();
    return result;
}

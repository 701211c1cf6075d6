// Jz's figures inside both masks, summed slice by slice in long double.
#include "cdiJzStatistics.h"

#include <cmath>

namespace {

// Running totals of one slice, or of all slices. The long double sums lose less precision over
// many voxels than double would.
struct Sums {
    long long voxels = 0;
    long double sum = 0.0L;
    long double squares = 0.0L;
    double maxAbs = 0.0;

    void Add(double v)
    {
        ++voxels;
        sum += v;
        squares += static_cast<long double>(v) * v;
        // A NaN stays: the largest magnitude is then no number either, as the mean.
        if (std::isnan(v) || std::fabs(v) > maxAbs)
            maxAbs = std::fabs(v);
    }
    // Merges another slice's totals. A NaN largest magnitude from either side wins, as in Add.
    void Add(const Sums& other)
    {
        voxels += other.voxels;
        sum += other.sum;
        squares += other.squares;
        if (std::isnan(other.maxAbs) || other.maxAbs > maxAbs)
            maxAbs = other.maxAbs;
    }
    cdiJzFigures Figures() const
    {
        cdiJzFigures figures;
        figures.voxels = voxels;
        // An empty set leaves mean, RMS and largest magnitude at 0 instead of dividing by zero.
        if (voxels > 0) {
            figures.mean = static_cast<double>(sum / voxels);
            figures.rms = static_cast<double>(std::sqrt(squares / voxels));
            figures.maxAbs = maxAbs;
        }
        return figures;
    }
};

} // namespace

cdiJzStatistics cdiJzStatistics::Of(const cdiScalarDataset& jz, const cdiScalarDataset& maskBx,
                                    const cdiScalarDataset& maskBy)
{
    cdiJzStatistics statistics;
    const int nx = jz.GetNx();
    const int ny = jz.GetNy();
    const int nz = jz.GetNz();
    Sums total;
    for (int z = 0; z < nz; ++z) {
        Sums slice;
        // Only an exact 1.0 in both masks counts, so a mask value of 0.999 or 2 leaves the voxel
        // out.
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                if (maskBx.GetValue(x, y, z) == 1.0 && maskBy.GetValue(x, y, z) == 1.0)
                    slice.Add(jz.GetValue(x, y, z));
        // Every slice gets an entry, empty or not, so slices[z] is slice z. The total merges the
        // slices' sums rather than reading the voxels again.
        statistics.slices.push_back(slice.Figures());
        total.Add(slice);
    }
    statistics.all = total.Figures();
    return statistics;
}

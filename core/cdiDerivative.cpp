// Spatial derivatives of a volume with Sobel-type 3 x 3 and 3 x 3 x 3 templates.
#include "cdiDerivative.h"
#include "cdiLog.h"
#include "cdiThreads.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <vector>

namespace {

// Central difference (minus side first) and smoothing of the templates.
constexpr float kDifference[3] = {-1.0f, 0.0f, 1.0f};
constexpr float kSmoothing[3] = {1.0f, 2.0f, 1.0f};
// Sum of the absolute weights of each template: the divisor that makes the result a
// difference quotient.
constexpr double kWeight2d = 8.0;
constexpr double kWeight3d = 32.0;

// One non-zero template entry: its weight and the voxel offset it multiplies.
struct Term {
    double weight;
    int dx, dy, dz;
};

} // namespace

cdiDerivative::cdiDerivative()
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            template2d[r][c] = kSmoothing[r] * kDifference[c];
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                template3d[p][r][c] = kSmoothing[p] * kDifference[r] * kSmoothing[c];
}

void cdiDerivative::SetSize(int nx_, int ny_, int nz_)
{
    nx = nx_;
    ny = ny_;
    nz = nz_;
}

void cdiDerivative::derivative(cdiScalarDataset& volume, char direction, int dimensions, bool flag)
{
    Apply(volume, direction, dimensions, flag, false);
}

void cdiDerivative::variance(cdiScalarDataset& variances, char direction, int dimensions, bool flag)
{
    // Var(sum w v / d) = sum w^2 Var(v) / d^2 for independent values v.
    Apply(variances, direction, dimensions, flag, true);
}

void cdiDerivative::Apply(cdiScalarDataset& volume, char direction, int dimensions, bool flag,
                          bool squared)
{
    const int sx = nx > 0 ? nx : 0, sy = ny > 0 ? ny : 0, sz = nz > 0 ? nz : 0;
    if (!volume.IsAtLeast(sx, sy, sz)) {
        cdiLog::Current().Line("ERROR: Dataset of ", volume.GetNx(), " x ", volume.GetNy(), " x ",
                               volume.GetNz(), " is smaller than the derivative's size, ", nx,
                               " x ", ny, " x ", nz, ".");
        return;
    }

    const char axis = static_cast<char>(std::tolower(static_cast<unsigned char>(direction)));
    const bool validAxis = axis == 'x' || axis == 'y' || axis == 'z';
    // The template entries in the order they are applied, with the voxels they multiply
    // (entry index 0 of the difference axis is the plus side, 2 the minus side).
    std::vector<Term> terms;
    int x0 = 1, x1 = sx - 2, y0 = 1, y1 = sy - 2, z0 = 1, z1 = sz - 2;
    double divisor = 1.0;
    bool compute = false;

    if (dimensions == 2) {
        if (!flag && validAxis) {
            compute = true;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) {
                    if (template2d[r][c] == 0.0f)
                        continue;
                    const double t = template2d[r][c];
                    const double w = squared ? t * t : t;
                    if (axis == 'x')
                        terms.push_back({w, 1 - c, r - 1, 0});
                    else if (axis == 'y')
                        terms.push_back({w, 1 - r, 1 - c, 0});
                    else
                        terms.push_back({w, 1 - r, 0, 1 - c});
                }
            if (axis == 'z') {
                y0 = 0;
                y1 = sy - 1;
            } else {
                z0 = 0;
                z1 = sz - 1;
            }
            const double del = axis == 'x' ? volume.Getdelx()
                                           : (axis == 'y' ? volume.Getdely() : volume.Getdelz());
            divisor = squared ? (kWeight2d * del) * (kWeight2d * del) : kWeight2d * del;
        } else if (!flag) {
            cdiLog::Current().Line("ERROR: Direction not specified for derivative.");
        }
    } else if (dimensions == 3) {
        if (nz < 3 || ny < 3 || nx < 3) {
            cdiLog::Current().Line("ERROR: Too few slices to apply 3d template");
        } else if (!validAxis) {
            cdiLog::Current().Line("ERROR: Direction not specified for derivative.");
        } else {
            compute = true;
            for (int p = 0; p < 3; ++p)
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) {
                        if (template3d[p][r][c] == 0.0f)
                            continue;
                        const double t = template3d[p][r][c];
                        const double w = squared ? t * t : t;
                        if (axis == 'x')
                            terms.push_back({w, 1 - r, p - 1, 1 - c});
                        else if (axis == 'y')
                            terms.push_back({w, 1 - p, 1 - r, 1 - c});
                        else
                            terms.push_back({w, 1 - p, c - 1, 1 - r});
                    }
            const double del = axis == 'x' ? volume.Getdelx()
                                           : (axis == 'y' ? volume.Getdely() : volume.Getdelz());
            divisor = squared ? (kWeight3d * del) * (kWeight3d * del) : kWeight3d * del;
        }
    } else {
        cdiLog::Current().Line("ERROR: Unknown number of dimensions");
    }

    const std::size_t rowLength = static_cast<std::size_t>(sx);
    const double* v = volume.Data();
    const std::ptrdiff_t strideY = volume.GetNx();
    const std::ptrdiff_t strideZ = strideY * volume.GetNy();
    std::vector<std::ptrdiff_t> offsets;
    for (const Term& t : terms)
        offsets.push_back(t.dx + t.dy * strideY + t.dz * strideZ);
    const std::size_t nTerms = terms.size();
    // The template at the voxels x0..x1 of row y of slice z, into out[x0..x1].
    auto computeRow = [&](int y, int z, double* out) {
        for (int x = x0; x <= x1; ++x) {
            const double* centre = v + volume.Index(x, y, z);
            double sum = 0.0;
            for (std::size_t k = 0; k < nTerms; ++k)
                sum += terms[k].weight * centre[offsets[k]];
            out[x] = sum / divisor;
        }
    };

    if (compute && dimensions == 2 && axis != 'z') {
        // Within-slice templates: each thread computes a slice into its own scratch slice
        // and copies it back; no other slice reads it. The scratch's border stays 0.0.
        cdiThreads::ForBlocks(sz, [&](int zFirst, int zLast) {
            std::vector<double> slice(rowLength * sy, 0.0);
            for (int z = zFirst; z < zLast; ++z) {
                for (int y = y0; y <= y1; ++y)
                    computeRow(y, z, slice.data() + static_cast<std::size_t>(y) * rowLength);
                for (int y = 0; y < sy; ++y) {
                    const double* in = slice.data() + static_cast<std::size_t>(y) * rowLength;
                    std::copy(in, in + rowLength, volume.Data() + volume.Index(0, y, z));
                }
            }
        });
        return;
    }

    // Templates that reach into the neighbouring slices read the volume as it was, so the
    // result goes to a scratch volume of the object's sizes, all 0.0 (what is not
    // computed becomes 0), and is copied back once all of it is done.
    std::vector<double> scratch(rowLength * sy * sz, 0.0);
    if (compute)
        cdiThreads::ForBlocks(z1 - z0 + 1, [&](int first, int last) {
            for (int z = z0 + first; z < z0 + last; ++z)
                for (int y = y0; y <= y1; ++y)
                    computeRow(y, z,
                               scratch.data() + (static_cast<std::size_t>(z) * sy + y) * rowLength);
        });
    cdiThreads::ForBlocks(sz, [&](int zFirst, int zLast) {
        for (int z = zFirst; z < zLast; ++z)
            for (int y = 0; y < sy; ++y) {
                const double* in =
                    scratch.data() + (static_cast<std::size_t>(z) * sy + y) * rowLength;
                std::copy(in, in + rowLength, volume.Data() + volume.Index(0, y, z));
            }
    });
}

// Sampling a slice along a line, and the samples as text.
#include "cdiLineProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// A line longer than this many voxel steps is sampled this often: no slice is larger.
constexpr double MaxSteps = 1 << 16;

// Six significant digits: 0.000123456789 becomes "0.000123457".
std::string Number(double value)
{
    if (std::isnan(value))
        return "nan";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

} // namespace

std::vector<cdiProfileSample> cdiSampleProfile(const cdiScalarDataset& volume, int z,
                                               const cdiVoxelLine& line, const cdiPaneSpace& space)
{
    std::vector<cdiProfileSample> samples;
    const double dx = line.x1 - line.x0;
    const double dy = line.y1 - line.y0;
    // Non-finite endpoints give no samples at all.
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return samples;
    // One step per voxel along the longer axis, rounded up, so (0,0) to (4,2.5) gives 4 steps and
    // 5 samples; the 1e-9 keeps a length of 3.0000000001 at 3 steps, and MaxSteps caps it.
    const int steps = static_cast<int>(
        std::min(std::ceil(std::max(std::fabs(dx), std::fabs(dy)) - 1e-9), MaxSteps));
    double start[3] = {};
    space.ToMm(line.x0, line.y0, z, start);
    // Always at least one sample: a zero-length line yields only its start, at distance 0.
    for (int s = 0; s <= std::max(steps, 0); ++s) {
        const double t = steps <= 0 ? 0.0 : static_cast<double>(s) / steps;
        const double x = line.x0 + dx * t;
        const double y = line.y0 + dy * t;
        cdiProfileSample sample;
        // With a located space, distances are measured in mm from the start's position in the same
        // slice, so unequal voxel sizes are taken into account.
        if (space.Located()) {
            double mm[3] = {};
            space.ToMm(x, y, z, mm);
            sample.distance = std::sqrt((mm[0] - start[0]) * (mm[0] - start[0]) +
                                        (mm[1] - start[1]) * (mm[1] - start[1]) +
                                        (mm[2] - start[2]) * (mm[2] - start[2]));
        } else {
            sample.distance = std::hypot(x - line.x0, y - line.y0);
        }
        // Nearest voxel, halves rounding up: 2.5 goes to 3 and -0.5 to 0.
        const long long vx = static_cast<long long>(std::floor(x + 0.5));
        const long long vy = static_cast<long long>(std::floor(y + 0.5));
        sample.value = std::numeric_limits<double>::quiet_NaN();
        if (volume.HasData() && z >= 0 && z < volume.GetNz() && vx >= 0 && vy >= 0 &&
            vx < volume.GetNx() && vy < volume.GetNy())
            sample.value = volume.GetValue(static_cast<int>(vx), static_cast<int>(vy), z);
        samples.push_back(sample);
    }
    return samples;
}

std::string cdiProfileText(const std::vector<cdiProfileCurve>& curves, bool inMm)
{
    std::string text =
        std::string("pane\tfile\tdistance (") + (inMm ? "mm" : "voxels") + ")\tvalue\tunit\n";
    for (const cdiProfileCurve& curve : curves)
        for (const cdiProfileSample& sample : curve.samples)
            text += std::to_string(curve.pane) + "\t" + curve.name + "\t" +
                    Number(sample.distance) + "\t" + Number(sample.value) + "\t" + curve.unit +
                    "\n";
    return text;
}

// Numbers from a region of a slice, and their table.
#include "cdiRegionStats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Positions that land on a voxel centre after a conversion through mm keep a
// rounding error of this size; it must not drop or add a whole row of voxels.
constexpr double EdgeTolerance = 1e-9;

} // namespace

// The edges lie half a voxel outside the outer centres, on voxel borders. For example, x0 = 5 and
// x1 = 2 give left 1.5 and right 5.5, and Contains then takes the centres 2 through 5 in either
// order.
cdiVoxelRegion cdiVoxelRegion::OfVoxels(long long x0, long long y0, long long x1, long long y1,
                                        Shape shape)
{
    cdiVoxelRegion region;
    region.shape = shape;
    region.left = static_cast<double>(std::min(x0, x1)) - 0.5;
    region.right = static_cast<double>(std::max(x0, x1)) + 0.5;
    region.top = static_cast<double>(std::min(y0, y1)) - 0.5;
    region.bottom = static_cast<double>(std::max(y0, y1)) + 0.5;
    return region;
}

// The bounding-box test comes first and serves both shapes. Each edge is widened by EdgeTolerance
// so that a centre sitting exactly on an edge after a mm conversion is not lost.
bool cdiVoxelRegion::Contains(long long x, long long y) const
{
    const double px = static_cast<double>(x);
    const double py = static_cast<double>(y);
    if (px < left - EdgeTolerance || px > right + EdgeTolerance || py < top - EdgeTolerance ||
        py > bottom + EdgeTolerance)
        return false;
    if (shape == Shape::Rectangle)
        return true;
    const double rx = (right - left) / 2.0;
    const double ry = (bottom - top) / 2.0;
    // A region with no width or height has no ellipse, and the divisions below would be by zero.
    // The negated comparisons also turn NaN edges away.
    if (!(rx > 0.0) || !(ry > 0.0))
        return false;
    // The centre is scaled to a unit circle. Worked example: OfVoxels(0, 0, 4, 4, Ellipse) gives
    // edges -0.5 and 4.5, centre 2 and radius 2.5. Corner voxel (0, 0) has dx = dy = -0.8, sum
    // 1.28, so it is out; voxel (0, 2) has sum 0.64, so it is in.
    const double dx = (px - (left + right) / 2.0) / rx;
    const double dy = (py - (top + bottom) / 2.0) / ry;
    return dx * dx + dy * dy <= 1.0 + EdgeTolerance;
}

namespace {

// Voxel indices far beyond any volume stay far beyond it, without overflow.
constexpr double IndexLimit = 1e15;

// Returns the smallest whole index at or after the edge. An edge of 1.5 gives 2. An edge of
// 2.0000000001, meant as 2, still gives 2 because the tolerance is taken off first. The clamp
// keeps the conversion to long long in range.
long long First(double edge)
{
    return static_cast<long long>(
        std::ceil(std::clamp(edge - EdgeTolerance, -IndexLimit, IndexLimit)));
}

// Mirror of First: the largest whole index at or before the edge. An edge of 5.5 gives 5.
long long Last(double edge)
{
    return static_cast<long long>(
        std::floor(std::clamp(edge + EdgeTolerance, -IndexLimit, IndexLimit)));
}

} // namespace

long long cdiVoxelRegion::FirstX() const
{
    return First(left);
}
long long cdiVoxelRegion::LastX() const
{
    return Last(right);
}
long long cdiVoxelRegion::FirstY() const
{
    return First(top);
}
long long cdiVoxelRegion::LastY() const
{
    return Last(bottom);
}

cdiRegionStats cdiRegionStats::Of(const cdiScalarDataset& volume, int z, long long x0, long long y0,
                                  long long x1, long long y1, Shape shape)
{
    return Of(volume, z, cdiVoxelRegion::OfVoxels(x0, y0, x1, y1, shape));
}

cdiRegionStats cdiRegionStats::Of(const cdiScalarDataset& volume, int z,
                                  const cdiVoxelRegion& region)
{
    cdiRegionStats stats;
    // With no data or a slice outside the volume, every field stays 0 and voxels is 0.
    if (!volume.HasData() || z < 0 || z >= volume.GetNz())
        return stats;
    // Welford's running mean and sum of squares: no cancellation for large values.
    double mean = 0.0;
    double squares = 0.0;
    // Only the region's bounding rows and columns, cut to the volume, are visited. When the region
    // lies wholly outside, first exceeds last and the body never runs; the int casts below then
    // only see indices inside the volume.
    for (long long y = std::max(region.FirstY(), 0LL);
         y <= std::min(region.LastY(), volume.GetNy() - 1LL); ++y)
        for (long long x = std::max(region.FirstX(), 0LL);
             x <= std::min(region.LastX(), volume.GetNx() - 1LL); ++x) {
            if (!region.Contains(x, y))
                continue;
            const double v = volume.GetValue(static_cast<int>(x), static_cast<int>(y), z);
            // NaN voxels are neither counted nor allowed into mean, sd, min or max.
            if (std::isnan(v))
                continue;
            ++stats.voxels;
            // Worked example for values 2 then 4: after 2, mean is 2 and squares is 0. After 4,
            // delta is 2, mean becomes 3 and squares gains 2 × 1 = 2, so sd = sqrt(2 / 1) ≈ 1.414.
            const double delta = v - mean;
            mean += delta / static_cast<double>(stats.voxels);
            squares += delta * (v - mean);
            // The first counted voxel sets min and max, so the starting 0 can never win over real
            // values.
            stats.min = stats.voxels == 1 ? v : std::min(stats.min, v);
            stats.max = stats.voxels == 1 ? v : std::max(stats.max, v);
        }
    stats.mean = mean;
    stats.sd = stats.voxels > 1 ? std::sqrt(squares / static_cast<double>(stats.voxels - 1)) : 0.0;
    return stats;
}

namespace {

// Six significant digits, switching to an exponent when needed. For example, 0.000123456789 gives
// 0.000123457 and 1234567 gives 1.23457e+06.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

} // namespace

std::string cdiRegionTable(const std::vector<cdiRegionRow>& rows)
{
    std::string table = "pane\tfile\tvoxels\tmean\tSD\tmin\tmax\tunit\n";
    for (const cdiRegionRow& row : rows) {
        table += std::to_string(row.pane) + "\t" + row.name + "\t" +
                 std::to_string(row.stats.voxels) + "\t";
        // Dashes stand in for the four numbers, so an empty row keeps the same eight tab-separated
        // columns as the heading.
        if (row.stats.voxels == 0)
            table += "-\t-\t-\t-";
        else
            table += Number(row.stats.mean) + "\t" + Number(row.stats.sd) + "\t" +
                     Number(row.stats.min) + "\t" + Number(row.stats.max);
        table += "\t" + row.unit + "\n";
    }
    return table;
}

namespace {

// Characters, not bytes: a unit such as "A/m²" takes one column per character.
std::size_t Width(const std::string& text)
{
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "A/m²" is five bytes,
    // with ² taking two, so its width is 4.
    std::size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

// Splits the text into lines at '\n' and each line into fields at tabs. A tab found past this
// line's end belongs to a later line, so the field runs to the line's end instead. A final newline
// adds no empty line, and an empty line yields one empty field.
std::vector<std::vector<std::string>> Fields(const std::string& table)
{
    std::vector<std::vector<std::string>> lines;
    std::size_t start = 0;
    while (start < table.size()) {
        std::size_t end = table.find('\n', start);
        if (end == std::string::npos)
            end = table.size();
        std::vector<std::string> fields;
        std::size_t from = start;
        for (;;) {
            const std::size_t tab = table.find('\t', from);
            if (tab == std::string::npos || tab > end) {
                fields.push_back(table.substr(from, end - from));
                break;
            }
            fields.push_back(table.substr(from, tab - from));
            from = tab + 1;
        }
        lines.push_back(fields);
        start = end + 1;
    }
    return lines;
}

} // namespace

std::string cdiAlignColumns(const std::string& table)
{
    const std::vector<std::vector<std::string>> lines = Fields(table);
    // Widths hold the widest field of column i over all lines. A line with fewer fields leaves the
    // later columns alone.
    std::vector<std::size_t> widths;
    for (const auto& fields : lines)
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (widths.size() <= i)
                widths.push_back(0);
            widths[i] = std::max(widths[i], Width(fields[i]));
        }
    std::string aligned;
    for (const auto& fields : lines) {
        std::string line;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            line += fields[i];
            // Each field but the last is padded to its column's width plus two spaces, so lines
            // carry no trailing spaces. With "pane" setting width 4, a field "1" is followed by
            // five spaces.
            if (i + 1 < fields.size())
                line += std::string(widths[i] - Width(fields[i]) + 2, ' ');
        }
        aligned += line + "\n";
    }
    return aligned;
}

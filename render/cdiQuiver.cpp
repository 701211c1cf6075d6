// In-plane arrows of a vector field on a sub-grid of voxels, and their legend.
#include "cdiQuiver.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr cdiRgb White{255, 255, 255};
constexpr cdiRgb Ink{0, 0, 0};
// White space around the legend's arrow and text.
constexpr int LegendMargin = 4;

bool SameSize(const cdiScalarDataset& a, const cdiScalarDataset& b)
{
    return a.GetNx() == b.GetNx() && a.GetNy() == b.GetNy() && a.GetNz() == b.GetNz();
}

// The pixels of the segment from (x0, y0) to (x1, y1), in pixel coordinates,
// one a step along its longer axis.
void Segment(double x0, double y0, double x1, double y1, std::vector<std::pair<int, int>>& pixels)
{
    // At least one step, so a zero-length segment still gives its pixel.
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const int steps =
        std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy)))));
    for (int k = 0; k <= steps; ++k) {
        const double t = static_cast<double>(k) / steps;
        const std::pair<int, int> pixel{static_cast<int>(std::floor(x0 + t * dx)),
                                        static_cast<int>(std::floor(y0 + t * dy))};
        // Only repeats of the previous pixel are dropped; segments that meet at a point can share
        // pixels.
        if (pixels.empty() || pixels.back() != pixel)
            pixels.push_back(pixel);
    }
}

} // namespace

bool cdiQuiver::Check(const cdiQuiverField& field, const cdiScalarDataset& volume,
                      std::string& error)
{
    // Both components must exist and hold data; the masks are optional.
    if (!field.jx || !field.jy || !field.jx->HasData() || !field.jy->HasData()) {
        error = "the arrows need both in-plane components";
        return false;
    }
    // Null entries, such as absent masks, are skipped; every present volume must match the
    // picture's volume in all three sizes.
    for (const cdiScalarDataset* other : {field.jx, field.jy, field.mask, field.mask2})
        if (other && !SameSize(*other, volume)) {
            error = "the arrows' components or masks differ in size from the picture's volume";
            return false;
        }
    return true;
}

int cdiQuiver::Step(double pixelsPerVoxel, int step)
{
    // A step given by the caller wins; otherwise the step is chosen from the zoom.
    if (step >= 1)
        return step;
    if (!(pixelsPerVoxel > 0.0))
        return 1;
    // The 1e-9 keeps a ratio that should be whole but comes out as 5.0000000001 at step 5 instead
    // of 6.
    return std::max(1, static_cast<int>(std::ceil(Spacing / pixelsPerVoxel - 1e-9)));
}

bool cdiQuiver::OnGrid(long long x, long long y, int step)
{
    const long long s = std::max(step, 1);
    // Grid points sit at s/2 modulo s: with step 4 they are 2, 6, 10 and so on, and with step 1
    // every voxel. Largest and Arrows start their loops at the same s/2.
    return x >= 0 && y >= 0 && x % s == s / 2 && y % s == s / 2;
}

// -1 marks a voxel with no arrow. That covers missing components, an index outside the volume,
// mismatched sizes, a mask value other than exactly 1, and non-finite components.
double cdiQuiver::Magnitude(const cdiQuiverField& field, long long x, long long y, int z)
{
    if (!field.jx || !field.jy)
        return -1.0;
    const cdiScalarDataset& jx = *field.jx;
    if (x < 0 || y < 0 || z < 0 || x >= jx.GetNx() || y >= jx.GetNy() || z >= jx.GetNz())
        return -1.0;
    // Volumes of other sizes than Jx's would be read out of bounds (Check tells why).
    for (const cdiScalarDataset* other : {field.jy, field.mask, field.mask2})
        if (other && !SameSize(*other, jx))
            return -1.0;
    const int ix = static_cast<int>(x);
    const int iy = static_cast<int>(y);
    for (const cdiScalarDataset* mask : {field.mask, field.mask2})
        if (mask && mask->GetValue(ix, iy, z) != 1.0)
            return -1.0;
    const double vx = jx.GetValue(ix, iy, z);
    const double vy = field.jy->GetValue(ix, iy, z);
    if (!std::isfinite(vx) || !std::isfinite(vy))
        return -1.0;
    return std::hypot(vx, vy);
}

double cdiQuiver::Largest(const cdiQuiverField& field, const std::vector<int>& slices, int step)
{
    if (!field.jx || !field.jy || !field.jx->HasData())
        return 0.0;
    std::vector<int> shown = slices;
    // An empty slice list means every slice of Jx.
    if (shown.empty())
        for (int z = 0; z < field.jx->GetNz(); ++z)
            shown.push_back(z);
    const int s = std::max(step, 1);
    double largest = 0.0;
    for (int z : shown)
        for (long long y = s / 2; y < field.jx->GetNy(); y += s)
            for (long long x = s / 2; x < field.jx->GetNx(); x += s)
                largest = std::max(largest, Magnitude(field, x, y, z));
    return largest;
}

double cdiQuiver::Length(int step, double pixelsPerVoxel)
{
    // The length, in pixels, of an arrow whose magnitude equals the reference: Fill times the grid
    // spacing on screen.
    return Fill * std::max(step, 1) * pixelsPerVoxel;
}

std::vector<cdiQuiverArrow> cdiQuiver::Arrows(const cdiQuiverField& field, int z,
                                              const cdiPaneGeometry& geometry, int step,
                                              double reference, double length)
{
    std::vector<cdiQuiverArrow> arrows;
    if (!field.jx || !field.jy || !field.jx->HasData() || !(reference > 0.0) ||
        !std::isfinite(reference) || !(length > 0.0))
        return arrows;
    const int s = std::max(step, 1);
    const double scale = geometry.Scale();
    for (long long y = s / 2; y < field.jx->GetNy(); y += s) {
        // Arrows are centred on the voxel's centre pixel, and rows and columns whose centre falls
        // outside the picture are skipped.
        const double cy = geometry.OffsetY() + (static_cast<double>(y) + 0.5) * scale;
        if (cy < 0.0 || cy >= geometry.PictureHeight())
            continue;
        for (long long x = s / 2; x < field.jx->GetNx(); x += s) {
            const double cx = geometry.OffsetX() + (static_cast<double>(x) + 0.5) * scale;
            if (cx < 0.0 || cx >= geometry.PictureWidth())
                continue;
            const double magnitude = Magnitude(field, x, y, z);
            // For example, reference 10, length 16 and magnitude 5 give an 8-pixel arrow reaching
            // 4 pixels either side of the centre. Arrows shorter than MinLength are dropped.
            const double pixels = magnitude / reference * length;
            if (magnitude <= 0.0 || pixels < MinLength)
                continue;
            const int ix = static_cast<int>(x);
            const int iy = static_cast<int>(y);
            // The unit direction; the magnitude is positive here, so the division is defined.
            const double ux = field.jx->GetValue(ix, iy, z) / magnitude;
            const double uy = field.jy->GetValue(ix, iy, z) / magnitude;
            cdiQuiverArrow arrow;
            arrow.voxelX = x;
            arrow.voxelY = y;
            arrow.tailX = cx - 0.5 * pixels * ux;
            arrow.tailY = cy - 0.5 * pixels * uy;
            arrow.headX = cx + 0.5 * pixels * ux;
            arrow.headY = cy + 0.5 * pixels * uy;
            arrow.magnitude = magnitude;
            arrows.push_back(arrow);
        }
    }
    return arrows;
}

std::vector<std::pair<int, int>> cdiQuiver::Pixels(const cdiQuiverArrow& arrow)
{
    std::vector<std::pair<int, int>> pixels;
    const double dx = arrow.headX - arrow.tailX;
    const double dy = arrow.headY - arrow.tailY;
    const double length = std::hypot(dx, dy);
    Segment(arrow.tailX, arrow.tailY, arrow.headX, arrow.headY, pixels);
    if (!(length > 0.0))
        return pixels;
    // The barbs are HeadFraction of the arrow, at least MinHead, but never longer than the arrow
    // itself.
    const double head = std::min(length, std::max(MinHead, HeadFraction * length));
    // back points from the head toward the tail; each barb turns HeadDegrees either side of it.
    const double back = std::atan2(-dy, -dx);
    for (double side : {-1.0, 1.0}) {
        const double angle = back + side * HeadDegrees * Pi / 180.0;
        Segment(arrow.headX, arrow.headY, arrow.headX + head * std::cos(angle),
                arrow.headY + head * std::sin(angle), pixels);
    }
    return pixels;
}

void cdiQuiver::Draw(cdiCanvas& canvas, int left, int top,
                     const std::vector<cdiQuiverArrow>& arrows, cdiRgb colour)
{
    // Pixels are relative to the picture of the arrows, so (left, top) places them on the canvas.
    for (const cdiQuiverArrow& arrow : arrows)
        for (const auto& [i, j] : Pixels(arrow))
            canvas.Set(left + i, top + j, colour);
}

void cdiQuiver::Draw(cdiImageArea& area, const cdiImageArea::Clip& clip, int left, int top,
                     const std::vector<cdiQuiverArrow>& arrows, cdiRgb colour)
{
    // The same drawing, limited to clip in the composed picture.
    for (const cdiQuiverArrow& arrow : arrows)
        for (const auto& [i, j] : Pixels(arrow))
            area.Set(left + i, top + j, colour, clip);
}

double cdiQuiver::DrawOnPane(cdiImageArea& area, int left, int top, const cdiPaneGeometry& geometry,
                             const cdiQuiverField& field, int z, const cdiFont* font,
                             const std::string& unit)
{
    const double scale = geometry.Scale();
    const int step = Step(scale);
    // The reference comes from this slice only, so arrow lengths are relative to the largest
    // magnitude shown; a slice with no arrows draws nothing and returns 0.
    const double reference = Largest(field, {z}, step);
    if (!(reference > 0.0))
        return 0.0;
    const double length = Length(step, scale);
    // The clip covers the smaller of the picture and the pane, so arrows stay inside both.
    const cdiImageArea::Clip clip{left, top,
                                  std::min(geometry.PictureWidth(), geometry.PaneWidth()),
                                  std::min(geometry.PictureHeight(), geometry.PaneHeight())};
    Draw(area, clip, left, top, Arrows(field, z, geometry, step, reference, length));
    if (font && font->IsLoaded()) {
        const cdiCanvas legend = Legend(*font, LegendFontSize, reference, length, unit);
        // The legend sits at the clip's bottom-left corner and is clipped with the arrows.
        const int legendTop = clip.top + clip.height - legend.Height();
        for (int j = 0; j < legend.Height(); ++j)
            for (int i = 0; i < legend.Width(); ++i)
                area.Set(clip.left + i, legendTop + j, legend.At(i, j), clip);
    }
    return reference;
}

cdiQuiver::Panes cdiQuiver::PanesOf(const std::vector<std::string>& paneFiles)
{
    std::vector<std::string> names;
    for (std::string name : paneFiles) {
        // Both separators are accepted, and everything from the first dot is cut:
        // "run/Jmag_projected.nii.gz" becomes "Jmag_projected".
        const std::size_t slash = name.find_last_of("/\\");
        if (slash != std::string::npos)
            name = name.substr(slash + 1);
        names.push_back(name.substr(0, name.find('.')));
    }
    // The family of the first |J| pane ("Jmag", "Jmag_projected", ...): its components
    // carry the same ending ("Jx_projected"); without a |J| pane, the plain one.
    std::string ending;
    for (const std::string& name : names)
        if (name.rfind("Jmag", 0) == 0) {
            ending = name.substr(4);
            break;
        }
    Panes panes;
    int jxCount = 0, jyCount = 0;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string& name = names[k];
        // Pane numbers count from 1 in the order of paneFiles.
        const int pane = static_cast<int>(k) + 1;
        if (name == "Jx" + ending) {
            panes.jx = pane;
            ++jxCount;
        } else if (name == "Jy" + ending) {
            panes.jy = pane;
            ++jyCount;
        } else if (name == "Jmag" + ending) {
            panes.magnitude.push_back(pane);
        }
    }
    // A component found in more than one pane is ambiguous and gives 0, just like a missing one.
    // Every matching magnitude pane is kept.
    if (jxCount != 1)
        panes.jx = 0;
    if (jyCount != 1)
        panes.jy = 0;
    return panes;
}

std::string cdiQuiver::LegendText(double reference, const std::string& unit)
{
    std::ostringstream text;
    // Three significant digits in the stream's default notation: 0.0012345 prints as 0.00123 and
    // 12345 as 1.23e+04.
    text.precision(3);
    text << "= " << reference << (unit.empty() ? "" : " " + unit) << " in-plane";
    return text.str();
}

cdiCanvas cdiQuiver::Legend(const cdiFont& font, int fontSize, double reference, double length,
                            const std::string& unit, cdiRgb colour)
{
    const std::string text = LegendText(reference, unit);
    // The legend's arrow is never shorter than MinLength, so it can be longer than the arrows' own
    // reference length.
    const int arrowWidth = static_cast<int>(std::ceil(std::max(length, MinLength)));
    const int textHeight = font.IsLoaded() ? font.Ascent(fontSize) + font.Descent(fontSize) : 0;
    const int textWidth = font.IsLoaded() ? font.Width(text, fontSize) : 0;
    // The legend is tall enough for the text or for the arrow's head, whichever is taller, plus a
    // margin above and below.
    const int height = std::max(textHeight, static_cast<int>(2 * MinHead) + 1) + 2 * LegendMargin;
    const int width = 3 * LegendMargin + arrowWidth + textWidth;
    cdiCanvas legend(width, height, White);
    cdiQuiverArrow arrow;
    arrow.tailX = LegendMargin;
    arrow.headX = LegendMargin + std::max(length, MinLength);
    // The half pixel puts the floored shaft on the middle row.
    arrow.tailY = arrow.headY = height / 2 + 0.5;
    arrow.magnitude = reference;
    Draw(legend, 0, 0, {arrow}, colour);
    // Without a loaded font the legend holds only the arrow; the text is placed to centre its
    // height in the legend.
    if (font.IsLoaded())
        font.Draw(legend, 2 * LegendMargin + arrowWidth,
                  (height - textHeight) / 2 + font.Ascent(fontSize), text, fontSize, Ink);
    return legend;
}

// The crosshair, a region's outline and the crop marks, drawn into the picture.
#include "cdiPaneOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// Each axis's span runs from the slice's first pixel to the pixel just past its last voxel and is
// clamped to the picture, then moved into composed-picture coordinates by the pane's corner. For
// example, PixelX(0) = -40, PixelX(VoxelsX()) = 200 and a picture 160 wide give left 0 and right
// 160. A slice panned wholly off one side gives a clip of width or height 0.
cdiImageArea::Clip cdiPaneOverlay::PictureOf(const cdiPaneOverlayPane& pane)
{
    // The picture's pixels that show voxels: a zoom or a pan can leave part of
    // the picture beyond the slice's edge, and nothing is drawn there.
    const cdiPaneGeometry& g = pane.geometry;
    // Clamping in long long before the cast keeps far zoomed or panned pixel positions from
    // overflowing int.
    const auto span = [](long long first, long long end, int picture, int& from, int& to) {
        from = static_cast<int>(std::clamp<long long>(first, 0, picture));
        to = static_cast<int>(std::clamp<long long>(end, 0, picture));
    };
    int left = 0, right = 0, top = 0, bottom = 0;
    span(g.PixelX(0), g.PixelX(g.VoxelsX()), g.PictureWidth(), left, right);
    span(g.PixelY(0), g.PixelY(g.VoxelsY()), g.PictureHeight(), top, bottom);
    return {pane.left + left, pane.top + top, right - left, bottom - top};
}

bool cdiPaneOverlay::VoxelCentre(const cdiPaneGeometry& geometry, long long x, long long y, int& px,
                                 int& py)
{
    // The voxel's pixels run from Pixel(v) to Pixel(v + 1) - 1; with fewer
    // pixels than voxels that span can be empty, and the nearest pixel shows it.
    const long long left = geometry.PixelX(x);
    // The max keeps a one-pixel span when a voxel is narrower than a pixel. For example, PixelX(3)
    // = 12 and PixelX(4) = 16 give pixels 12 to 15, so the centre is 13; if PixelX(4) were also
    // 12, right stays 12.
    const long long right = std::max(left, geometry.PixelX(x + 1) - 1);
    const long long top = geometry.PixelY(y);
    const long long bottom = std::max(top, geometry.PixelY(y + 1) - 1);
    const long long cx = (left + right) / 2;
    const long long cy = (top + bottom) / 2;
    long long shownX = 0;
    long long shownY = 0;
    // Only VoxelAt's success at the centre pixel decides visibility; the voxel it reports in
    // shownX and shownY is not used.
    if (!geometry.VoxelAt(cx, cy, shownX, shownY))
        return false;
    px = static_cast<int>(cx);
    py = static_cast<int>(cy);
    return true;
}

// px and py are pane-relative. The lines span the clipped picture rather than the whole pane, so
// no crosshair reaches past the slice's edge.
void cdiPaneOverlay::Crosshair(cdiImageArea& area, const cdiPaneOverlayPane& pane, int px, int py)
{
    const cdiImageArea::Clip picture = PictureOf(pane);
    // Contains works in composed-picture coordinates, so the pane's corner is added before the
    // test.
    if (!picture.Contains(pane.left + px, pane.top + py))
        return;
    area.HorizontalLine(picture.left, pane.top + py, picture.width, CrosshairColour, picture);
    area.VerticalLine(pane.left + px, picture.top, picture.height, CrosshairColour, picture);
}

// The centre pixel comes from VoxelCentre, and Crosshair still repeats its own picture test.
void cdiPaneOverlay::CrosshairAtVoxel(cdiImageArea& area, const cdiPaneOverlayPane& pane,
                                      long long x, long long y)
{
    int px = 0;
    int py = 0;
    if (VoxelCentre(pane.geometry, x, y, px, py))
        Crosshair(area, pane, px, py);
}

void cdiPaneOverlay::Region(cdiImageArea& area, const cdiPaneOverlayPane& pane, long long x0,
                            long long y0, long long x1, long long y1)
{
    const cdiImageArea::Clip picture = PictureOf(pane);
    const cdiPaneGeometry& g = pane.geometry;
    // Outer edges of the first and last voxels, in pane pixels.
    const long long left = g.PixelX(std::min(x0, x1));
    // The max keeps the outline at least one pixel wide when voxels are smaller than pixels. min
    // and max make the order of the two corners irrelevant.
    const long long right = std::max(left, g.PixelX(std::max(x0, x1) + 1) - 1);
    const long long top = g.PixelY(std::min(y0, y1));
    const long long bottom = std::max(top, g.PixelY(std::max(y0, y1) + 1) - 1);
    // Far outside the picture nothing is drawn; keep the numbers in int range.
    const auto inPane = [](long long v, int extent) {
        // An edge beyond the picture lands on -1 or on extent, just outside, so the clip drops
        // that side. The other three sides still reach the picture's border. For example, left =
        // -5000 becomes l = -1, and the top line then starts at -1 and is clipped at 0.
        return static_cast<int>(std::clamp<long long>(v, -1, extent));
    };
    const int l = inPane(left, g.PictureWidth());
    const int r = inPane(right, g.PictureWidth());
    const int t = inPane(top, g.PictureHeight());
    const int b = inPane(bottom, g.PictureHeight());
    // Lengths include both end pixels: l = 2 and r = 9 give 8 pixels.
    area.HorizontalLine(pane.left + l, pane.top + t, r - l + 1, RegionColour, picture);
    area.HorizontalLine(pane.left + l, pane.top + b, r - l + 1, RegionColour, picture);
    area.VerticalLine(pane.left + l, pane.top + t, b - t + 1, RegionColour, picture);
    area.VerticalLine(pane.left + r, pane.top + t, b - t + 1, RegionColour, picture);
}

void cdiPaneOverlay::RegionOutline(cdiImageArea& area, const cdiPaneOverlayPane& pane,
                                   const cdiVoxelRegion& region)
{
    const cdiImageArea::Clip picture = PictureOf(pane);
    const cdiPaneGeometry& g = pane.geometry;
    const int width = picture.width;
    const int height = picture.height;
    // An empty picture draws nothing and avoids building empty masks.
    if (width <= 0 || height <= 0)
        return;
    // The picture's offset inside the pane, so VoxelX and VoxelY receive pane-relative pixels.
    const int left = picture.left - pane.left;
    const int top = picture.top - pane.top;
    // Which pixels show a voxel of the region, with a frame of pixels that do not.
    const int w = width + 2;
    std::vector<char> inside(static_cast<std::size_t>(w) * static_cast<std::size_t>(height + 2), 0);
    // A column's voxel does not depend on the row, so VoxelX is called once per column instead of
    // once per pixel.
    std::vector<long long> columns(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i)
        columns[static_cast<std::size_t>(i)] = g.VoxelX(left + i);
    for (int j = 0; j < height; ++j) {
        const long long y = g.VoxelY(top + j);
        // Rows outside the region's FirstY to LastY are skipped before Contains is asked per
        // pixel.
        if (y < 0 || y >= g.VoxelsY() || y < region.FirstY() || y > region.LastY())
            continue;
        for (int i = 0; i < width; ++i) {
            const long long x = columns[static_cast<std::size_t>(i)];
            if (x >= 0 && x < g.VoxelsX() && region.Contains(x, y))
                inside[static_cast<std::size_t>(j + 1) * w + static_cast<std::size_t>(i + 1)] = 1;
        }
    }
    const auto at = [&](int i, int j) {
        return inside[static_cast<std::size_t>(j + 1) * w + static_cast<std::size_t>(i + 1)] != 0;
    };
    // A pixel is drawn when any of its four direct neighbours lies outside the region or in the
    // zero frame; diagonals do not count. A lone voxel shown 4 pixels wide gives the 12 edge
    // pixels of a 4 x 4 square. Pixels on the picture's border always count as outline, because
    // the frame is zero.
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            if (at(i, j) && (!at(i - 1, j) || !at(i + 1, j) || !at(i, j - 1) || !at(i, j + 1)))
                area.Set(picture.left + i, picture.top + j, RegionColour, picture);
}

void cdiPaneOverlay::Line(cdiImageArea& area, const cdiPaneOverlayPane& pane,
                          const cdiVoxelLine& line)
{
    const cdiImageArea::Clip picture = PictureOf(pane);
    const cdiPaneGeometry& g = pane.geometry;
    // A point of the slice as a pane pixel: voxel v spans pixels from
    // Offset + v * Scale to Offset + (v + 1) * Scale.
    const auto pixel = [&g](double v, double offset) {
        // Adding 0.5 puts whole numbers at voxel centres: voxel 3 at scale 2 and offset 0 falls on
        // pixel 7. The clamp keeps the later int casts in range.
        return std::clamp(offset + (v + 0.5) * g.Scale(), -1e6, 1e6);
    };
    const double x0 = pixel(line.x0, g.OffsetX());
    const double y0 = pixel(line.y0, g.OffsetY());
    const double x1 = pixel(line.x1, g.OffsetX());
    const double y1 = pixel(line.y1, g.OffsetY());
    // One step per pixel along the longer axis, capped at a million. From (0, 0) to (3, 0) at
    // scale 2, x runs from 1 to 7 in 6 steps, setting pixels 1 to 7.
    const double steps = std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)));
    const int count = static_cast<int>(std::min(steps, 1e6));
    for (int s = 0; s <= count; ++s) {
        // Coinciding end points give count 0 and a single pixel.
        const double t = count == 0 ? 0.0 : static_cast<double>(s) / count;
        const int px = static_cast<int>(std::floor(x0 + (x1 - x0) * t));
        const int py = static_cast<int>(std::floor(y0 + (y1 - y0) * t));
        area.Set(pane.left + px, pane.top + py, LineColour, picture);
    }
}

void cdiPaneOverlay::CropMarks(cdiImageArea& area, const cdiPaneOverlayPane& pane)
{
    // Nothing is drawn unless at least one edge of the slice is cut off.
    const cdiPaneGeometry::Cut cut = pane.geometry.Cropped();
    if (!cut.Any())
        return;
    // Along the shown part of the slice only.
    const cdiImageArea::Clip picture = PictureOf(pane);
    const int w = picture.width;
    const int h = picture.height;
    for (int band = 0; band < CropMarkWidth; ++band) {
        for (int i = 0; i < w; ++i) {
            // Dashes alternate CropDash pixels on and off along the edge: with 8, positions 0 to 7
            // are drawn and 8 to 15 skipped.
            if ((i / CropDash) % 2 != 0)
                continue;
            // Each band row sits band pixels in from its edge, so the mark is CropMarkWidth pixels
            // deep inside the picture.
            if (cut.top)
                area.Set(picture.left + i, picture.top + band, CropColour, picture);
            if (cut.bottom)
                area.Set(picture.left + i, picture.top + h - 1 - band, CropColour, picture);
        }
        for (int j = 0; j < h; ++j) {
            if ((j / CropDash) % 2 != 0)
                continue;
            if (cut.left)
                area.Set(picture.left + band, picture.top + j, CropColour, picture);
            if (cut.right)
                area.Set(picture.left + w - 1 - band, picture.top + j, CropColour, picture);
        }
    }
}

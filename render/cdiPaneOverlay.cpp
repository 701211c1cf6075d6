// The crosshair, a region's outline and the crop marks, drawn into the picture.
#include "cdiPaneOverlay.h"

#include <algorithm>

cdiImageArea::Clip cdiPaneOverlay::PictureOf(const cdiPaneOverlayPane& pane)
{
    // The picture's pixels that show voxels: a zoom or a pan can leave part of
    // the picture beyond the slice's edge, and nothing is drawn there.
    const cdiPaneGeometry& g = pane.geometry;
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
    const long long right = std::max(left, geometry.PixelX(x + 1) - 1);
    const long long top = geometry.PixelY(y);
    const long long bottom = std::max(top, geometry.PixelY(y + 1) - 1);
    const long long cx = (left + right) / 2;
    const long long cy = (top + bottom) / 2;
    long long shownX = 0;
    long long shownY = 0;
    if (!geometry.VoxelAt(cx, cy, shownX, shownY))
        return false;
    px = static_cast<int>(cx);
    py = static_cast<int>(cy);
    return true;
}

void cdiPaneOverlay::Crosshair(cdiImageArea& area, const cdiPaneOverlayPane& pane, int px, int py)
{
    const cdiImageArea::Clip picture = PictureOf(pane);
    if (!picture.Contains(pane.left + px, pane.top + py))
        return;
    area.HorizontalLine(picture.left, pane.top + py, picture.width, CrosshairColour, picture);
    area.VerticalLine(pane.left + px, picture.top, picture.height, CrosshairColour, picture);
}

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
    const long long right = std::max(left, g.PixelX(std::max(x0, x1) + 1) - 1);
    const long long top = g.PixelY(std::min(y0, y1));
    const long long bottom = std::max(top, g.PixelY(std::max(y0, y1) + 1) - 1);
    // Far outside the picture nothing is drawn; keep the numbers in int range.
    const auto inPane = [](long long v, int extent) {
        return static_cast<int>(std::clamp<long long>(v, -1, extent));
    };
    const int l = inPane(left, g.PictureWidth());
    const int r = inPane(right, g.PictureWidth());
    const int t = inPane(top, g.PictureHeight());
    const int b = inPane(bottom, g.PictureHeight());
    area.HorizontalLine(pane.left + l, pane.top + t, r - l + 1, RegionColour, picture);
    area.HorizontalLine(pane.left + l, pane.top + b, r - l + 1, RegionColour, picture);
    area.VerticalLine(pane.left + l, pane.top + t, b - t + 1, RegionColour, picture);
    area.VerticalLine(pane.left + r, pane.top + t, b - t + 1, RegionColour, picture);
}

void cdiPaneOverlay::CropMarks(cdiImageArea& area, const cdiPaneOverlayPane& pane)
{
    const cdiPaneGeometry::Cut cut = pane.geometry.Cropped();
    if (!cut.Any())
        return;
    // Along the shown part of the slice only.
    const cdiImageArea::Clip picture = PictureOf(pane);
    const int w = picture.width;
    const int h = picture.height;
    for (int band = 0; band < CropMarkWidth; ++band) {
        for (int i = 0; i < w; ++i) {
            if ((i / CropDash) % 2 != 0)
                continue;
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

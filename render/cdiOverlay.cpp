// One volume over another's pane: matching voxels by position, the overlay's
// colours above a threshold, and their mix with the base's pixels.
#include "cdiOverlay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

bool cdiOverlayOptions::Valid() const
{
    // Opacity must lie in [0, 1] and the threshold must be at least 0; NaN and infinities are
    // rejected.
    return std::isfinite(opacity) && opacity >= 0.0 && opacity <= 1.0 && std::isfinite(threshold) &&
           threshold >= 0.0;
}

namespace cdiOverlay {

namespace {

// The nearest voxel index to a fractional one; false far outside any volume.
bool Nearest(double position, int& index)
{
    // Rounds halves up; the magnitude check turns down NaN and positions that do not fit an int
    // before the cast.
    const double rounded = std::floor(position + 0.5);
    if (!(std::fabs(rounded) < static_cast<double>(std::numeric_limits<int>::max())))
        return false;
    index = static_cast<int>(rounded);
    return true;
}

std::uint8_t Mix(std::uint8_t below, std::uint8_t above, double opacity)
{
    // A linear mix rounded to the nearest value: below 100, above 200 and opacity 0.25 give 125.
    return static_cast<std::uint8_t>(std::lround((1.0 - opacity) * below + opacity * above));
}

} // namespace

bool Match(const cdiOverlayBase& base, long long x, long long y, const cdiScalarDataset& overlay,
           const cdiPaneSpace& overlaySpace, int& ox, int& oy, int& oz)
{
    if (!overlay.HasData())
        return false;
    // When both spaces are located, the base voxel's mm position is taken to the nearest overlay
    // voxel; otherwise the same column, row and slice are used.
    if (base.space.Located() && overlaySpace.Located()) {
        double mm[3];
        base.space.ToMm(static_cast<double>(x), static_cast<double>(y), base.slice, mm);
        double fx = 0.0, fy = 0.0, fz = 0.0;
        if (!overlaySpace.ToVoxel(mm, fx, fy, fz) || !Nearest(fx, ox) || !Nearest(fy, oy) ||
            !Nearest(fz, oz))
            return false;
    } else {
        // The caller's voxels lie in the base volume: they fit an int.
        ox = static_cast<int>(x);
        oy = static_cast<int>(y);
        oz = base.slice;
    }
    // Indices outside the overlay report no match.
    return ox >= 0 && oy >= 0 && oz >= 0 && ox < overlay.GetNx() && oy < overlay.GetNy() &&
           oz < overlay.GetNz();
}

cdiPaneImage Layer(const cdiOverlayBase& base, const cdiScalarDataset& baseVolume,
                   const cdiScalarDataset& overlay, const cdiPaneView& overlayView,
                   const cdiPaneSpace& overlaySpace, double threshold)
{
    const cdiPaneGeometry& geometry = base.geometry;
    const int width = geometry.PaneWidth();
    const int height = geometry.PaneHeight();
    // An empty pane or overlay gives an empty image, which Blend then turns down by its size,
    // returning the base unchanged.
    if (width < 1 || height < 1 || !overlay.HasData())
        return cdiPaneImage();
    // The overlay's values as the pane's pixels show them, NaN where it is
    // transparent; the pane mapping then colours them one pixel a value.
    cdiScalarDataset values(width, height, 1);
    const double none = std::numeric_limits<double>::quiet_NaN();
    // Every pixel starts as NaN so that anything not set below renders as transparent.
    std::fill(values.Data(), values.Data() + values.Size(), none);
    for (int j = 0; j < geometry.PictureHeight(); ++j) {
        const long long y = geometry.VoxelY(j);
        // Picture rows and columns outside the base volume, such as the margins of a fitted pane,
        // stay transparent.
        if (y < 0 || y >= baseVolume.GetNy())
            continue;
        for (int i = 0; i < geometry.PictureWidth(); ++i) {
            const long long x = geometry.VoxelX(i);
            int ox = 0, oy = 0, oz = 0;
            if (x < 0 || x >= baseVolume.GetNx() ||
                !Match(base, x, y, overlay, overlaySpace, ox, oy, oz))
                continue;
            const double v = overlay.GetValue(ox, oy, oz);
            // The threshold compares magnitudes: with 0.5, the values -0.7 and 0.6 show and 0.3
            // does not; NaN and infinities never show.
            if (std::isfinite(v) && std::fabs(v) >= threshold)
                values.SetValue(i, j, 0, v);
        }
    }
    // The colours of the overlay's own pane: its range, not that of what is shown.
    double lo = 0.0, hi = 0.0;
    if (!cdiPaneImage::Range(overlay, overlayView, lo, hi))
        cdiPaneImage::VolumeRange(overlay, lo, hi);
    cdiPaneView flat;
    flat.mapping = overlayView.mapping;
    flat.clipLevel = overlayView.clipLevel;
    // A fixed range keeps the colours independent of which values passed the threshold.
    flat.fixedRange = true;
    flat.rangeLo = lo;
    flat.rangeHi = hi;
    return cdiPaneImage::Render(values, flat);
}

cdiPaneImage Blend(const cdiPaneImage& base, const cdiPaneImage& layer, double opacity,
                   cdiRgb under)
{
    // Mismatched sizes, an empty layer included, or a non-finite opacity leave the base as it is.
    if (layer.Width() != base.Width() || layer.Height() != base.Height() || !std::isfinite(opacity))
        return base;
    opacity = std::clamp(opacity, 0.0, 1.0);
    std::vector<std::uint8_t> rgb = base.Rgb();
    std::vector<std::uint8_t> background = base.Background();
    const std::vector<std::uint8_t>& above = layer.Rgb();
    const std::vector<std::uint8_t>& covered = layer.Background();
    const cdiRgb nothing = under;
    for (std::size_t k = 0; k < background.size(); ++k) {
        // Where the layer is transparent the base pixel and its background flag are kept.
        if (covered[k])
            continue;
        // Where the base shows background, the layer is mixed with under instead of the base's
        // colour.
        const std::uint8_t below[3] = {background[k] ? nothing.red : rgb[3 * k],
                                       background[k] ? nothing.green : rgb[3 * k + 1],
                                       background[k] ? nothing.blue : rgb[3 * k + 2]};
        for (int c = 0; c < 3; ++c)
            rgb[3 * k + c] = Mix(below[c], above[3 * k + c], opacity);
        // The mixed pixel now counts as drawn, so placing this image writes it.
        background[k] = 0;
    }
    return cdiPaneImage::FromPixels(base.Width(), base.Height(), std::move(rgb),
                                    std::move(background));
}

cdiPaneImage Draw(const cdiPaneImage& basePixels, const cdiOverlayBase& base,
                  const cdiScalarDataset& baseVolume, const cdiScalarDataset& overlay,
                  const cdiPaneView& overlayView, const cdiPaneSpace& overlaySpace,
                  const cdiOverlayOptions& options, cdiRgb under)
{
    // Invalid options or zero opacity skip building the layer.
    if (!options.Valid() || options.opacity == 0.0)
        return basePixels;
    return Blend(basePixels,
                 Layer(base, baseVolume, overlay, overlayView, overlaySpace, options.threshold),
                 options.opacity, under);
}

} // namespace cdiOverlay

// Pixels of one viewer pane: value range, zoom and the grey and zero-level mappings.
#include "cdiPaneImage.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The clip level can never exceed this; at 255 the scale runs to the range's full high end, so
// Render, ClippedRange and ClipValue skip the clip scaling there.
constexpr int MaxClipLevel = 255;

// Widens [lo, hi] to the values given; NaN values leave it unchanged.
void Widen(const double* values, std::size_t count, double& lo, double& hi)
{
    // Only raises or lowers the bounds the caller started with, so the result always includes the
    // starting values; a NaN fails both comparisons and leaves them as they are.
    for (std::size_t k = 0; k < count; ++k) {
        const double v = values[k];
        if (v > hi)
            hi = v;
        if (v < lo)
            lo = v;
    }
}

// Rounds a level in 0 ... 255; false when it is not a finite number (0 / 0, NaN).
bool Level(double scaled, int& level)
{
    // A grey slice whose range is 0 gives 0 / 0 (NaN) or x / 0 (infinite) here, so every pixel of
    // it stays background instead of taking a colour.
    if (!std::isfinite(scaled))
        return false;
    // Values beyond the clip value scale past 255 and are clamped to it, so they take the end
    // colour: with span 20, v - lo = 40 gives 510 and then level 255.
    level = cdiScalarDataset::round(std::clamp(scaled, 0.0, 255.0));
    return true;
}

} // namespace

void cdiPaneImage::SliceRange(const cdiScalarDataset& volume, int z, double& lo, double& hi)
{
    // Starting both ends at 0 keeps 0 inside the range, so the zero-level mapping always has a
    // white point.
    lo = 0.0;
    hi = 0.0;
    const std::size_t count =
        static_cast<std::size_t>(volume.GetNx()) * static_cast<std::size_t>(volume.GetNy());
    // Slice z's Nx * Ny values are read from Index(0, 0, z) on as one contiguous block; z is not
    // checked here.
    Widen(volume.Data() + volume.Index(0, 0, z), count, lo, hi);
}

void cdiPaneImage::VolumeRange(const cdiScalarDataset& volume, double& lo, double& hi)
{
    lo = 0.0;
    hi = 0.0;
    if (volume.HasData())
        Widen(volume.Data(), volume.Size(), lo, hi);
}

bool cdiPaneImage::Range(const cdiScalarDataset& volume, const cdiPaneView& view, double& lo,
                         double& hi)
{
    // Both ends are set before any early return, so callers that ignore the result still see 0 and
    // 0.
    lo = hi = 0.0;
    if (!volume.HasData() || view.slice < 0 || view.slice >= volume.GetNz())
        return false;
    if (view.fixedRange) {
        lo = view.rangeLo;
        hi = view.rangeHi;
    } else {
        SliceRange(volume, view.slice, lo, hi);
    }
    return true;
}

cdiPaneImage cdiPaneImage::FromPixels(int width, int height, std::vector<std::uint8_t> rgb,
                                      std::vector<std::uint8_t> background)
{
    cdiPaneImage image;
    const std::size_t pixels = static_cast<std::size_t>(std::max(width, 0)) *
                               static_cast<std::size_t>(std::max(height, 0));
    // Any size mismatch gives an image of width and height 0 with no pixels, rather than one that
    // indexes past its buffers.
    if (width < 1 || height < 1 || rgb.size() != 3 * pixels || background.size() != pixels)
        return image;
    image.width = width;
    image.height = height;
    image.rgb = std::move(rgb);
    image.background = std::move(background);
    return image;
}

long long cdiPaneImage::SourceIndex(long long p, int zoomCenter, int zoomFactor)
{
    const long long factor = std::max(zoomFactor, 1);
    // With factor 4 and centre 10, pixel 10 gives (0 + 40) / 4 = 10, and pixels 10 ... 13 all show
    // voxel 10.
    return ((p - zoomCenter) + static_cast<long long>(zoomCenter) * factor) / factor;
}

cdiPaneGeometry cdiPaneImage::Geometry(const cdiScalarDataset& volume, const cdiPaneView& view,
                                       int paneWidth, int paneHeight)
{
    return cdiPaneGeometry(paneWidth, paneHeight, volume.GetNx(), volume.GetNy(), view.fitToPane,
                           view.zoomFactor, view.zoomCenterX, view.zoomCenterY, view.referenceSide,
                           view.panX, view.panY);
}

void cdiPaneImage::ColourBarEnds(const cdiPaneView& view, double lo, double hi, double& low,
                                 double& high)
{
    // For the zero-level mapping the bar is symmetric about 0, so that white sits at its middle:
    // lo -3 and hi 8 give -8 ... 8.
    const double magnitude = std::max(std::fabs(lo), std::fabs(hi));
    low = view.mapping == cdiPaneMapping::ZeroLevel ? -magnitude : lo;
    high = view.mapping == cdiPaneMapping::ZeroLevel ? magnitude : hi;
}

cdiPaneImage cdiPaneImage::ColourBar(const cdiPaneView& view, double lo, double hi, int width)
{
    if (width < 1)
        return cdiPaneImage();
    double low = 0.0;
    double high = 0.0;
    ColourBarEnds(view, lo, hi, low, high);
    cdiScalarDataset ramp(width, 1, 1);
    for (int i = 0; i < width; ++i)
        ramp.SetValue(i, 0, 0, width == 1 ? low : low + (high - low) * i / (width - 1));
    cdiPaneView bar;
    bar.mapping = view.mapping;
    bar.clipLevel = view.clipLevel;
    bar.fixedRange = true;
    // The bar scales by the pane's own range rather than its ramp's, so each colour on it matches
    // the one a voxel of that value gets.
    bar.rangeLo = lo;
    bar.rangeHi = hi;
    return Render(ramp, bar);
}

void cdiPaneImage::ClippedRange(const cdiPaneView& view, double lo, double hi, double& low,
                                double& high)
{
    if (view.clipLevel >= MaxClipLevel) {
        low = lo;
        high = hi;
        return;
    }
    // Grey: lo 0, hi 510, clip 51 give a clip value of 102 and a bar over [0, 102].
    const double clip = ClipValue(view, lo, hi);
    if (view.mapping == cdiPaneMapping::ZeroLevel) {
        low = -clip;
        high = clip;
    } else {
        low = lo;
        high = clip;
    }
}

double cdiPaneImage::ClipValue(const cdiPaneView& view, double lo, double hi)
{
    // Clamped as in Render, so a clip level of 0 or less acts as 1 and never gives an empty scale.
    const int clip = std::clamp(view.clipLevel, 1, MaxClipLevel);
    if (view.mapping == cdiPaneMapping::ZeroLevel)
        return std::max(std::fabs(lo), std::fabs(hi)) * clip / 255.0;
    return lo + (hi - lo) * clip / 255.0;
}

cdiPaneImage cdiPaneImage::Render(const cdiScalarDataset& volume, const cdiPaneView& view)
{
    return Render(volume, view, volume.GetNx(), volume.GetNy());
}

cdiPaneImage cdiPaneImage::Render(const cdiScalarDataset& volume, const cdiPaneView& view,
                                  int paneWidth, int paneHeight)
{
    cdiPaneImage image;
    if (!volume.HasData())
        return image;
    const int nx = volume.GetNx();
    const int ny = volume.GetNy();
    const int nz = volume.GetNz();
    image.width = std::max(paneWidth, 0);
    image.height = std::max(paneHeight, 0);
    const std::size_t pixels =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    image.rgb.assign(3 * pixels, 0);
    image.background.assign(pixels, 1);
    // The pixels are already sized and marked background, so a missing slice still gives a full
    // pane with nothing drawn.
    if (view.slice < 0 || view.slice >= nz)
        return image; // a slice this volume does not have: nothing drawn

    const int clip = std::clamp(view.clipLevel, 1, MaxClipLevel);
    double lo = 0.0;
    double hi = 0.0;
    // Its result can be ignored: the slice was checked just above.
    Range(volume, view, lo, hi);
    // The zero-level mapping scales by the larger magnitude of the two range ends.
    double magnitude = std::fabs(hi) <= std::fabs(lo) ? std::fabs(lo) : hi;
    // The clip level ends the scale: the grey (or colour) ramp runs from the
    // range's low end (or 0) to the clip value, and values beyond take the end colour.
    double span = hi - lo;
    // Narrows the scale so that the clip value maps to 255: with hi - lo = 100 and clip 51 the
    // span is 20.
    if (clip != MaxClipLevel) {
        span = span * clip / 255.0;
        magnitude = magnitude * clip / 255.0;
    }

    // Source columns are the same for every row: work them out once.
    const cdiPaneGeometry geometry = Geometry(volume, view, image.width, image.height);
    // Only the picture's part of the pane is drawn.
    const int columns = geometry.PictureWidth();
    // Pixels outside the picture are never visited and so keep the background mark and black
    // colour set above.
    const int rows = geometry.PictureHeight();
    std::vector<long long> sourceColumn(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i)
        sourceColumn[static_cast<std::size_t>(i)] = geometry.VoxelX(i);

    for (int j = 0; j < rows; ++j) {
        const long long sj = geometry.VoxelY(j);
        if (sj < 0 || sj >= ny)
            continue;
        // Row sj of the slice is contiguous, so a column is reached as row[si].
        const double* row = volume.Data() + volume.Index(0, static_cast<int>(sj), view.slice);
        for (int i = 0; i < columns; ++i) {
            const long long si = sourceColumn[static_cast<std::size_t>(i)];
            if (si < 0 || si >= nx)
                continue;
            const double v = row[si];
            int red = 0;
            int green = 0;
            int blue = 0;
            int g = 0;
            if (view.mapping == cdiPaneMapping::Grey) {
                if (!Level(((v - lo) * 255.0) / span, g))
                    continue;
                red = green = blue = g;
            } else if (v < 0.0) {
                // Zero level: with magnitude 10, v = -2 gives level 51 and the colour (204, 204,
                // 255).
                if (!Level((std::fabs(v) * 255.0) / magnitude, g))
                    continue;
                red = green = 255 - g;
                blue = 255;
            } else if (v > 0.0) {
                if (!Level((v * 255.0) / magnitude, g))
                    continue;
                red = 255;
                green = blue = 255 - g;
            } else if (v == 0.0) {
                red = green = blue = 255;
            } else {
                // NaN fails all three comparisons and lands here, leaving the pixel as background.
                continue; // NaN
            }
            const std::size_t k = image.Offset(i, j);
            image.rgb[3 * k] = static_cast<std::uint8_t>(red);
            image.rgb[3 * k + 1] = static_cast<std::uint8_t>(green);
            image.rgb[3 * k + 2] = static_cast<std::uint8_t>(blue);
            // Marking the pixel last means a skipped pixel above never loses its background mark.
            image.background[k] = 0;
        }
    }
    return image;
}

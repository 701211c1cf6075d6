// Figures: tiles of slices laid out in rows, with text, a colour bar and mask outlines.
#include "cdiFigure.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr cdiRgb White = {255, 255, 255};
constexpr cdiRgb Ink = {0, 0, 0};
constexpr cdiRgb TileFrame = {170, 170, 170};
// White space around a figure with text, and between its tiles and its bar.
constexpr int Margin = 8;
constexpr int BarGap = 12;
// The title's size relative to the other text.
constexpr double TitleScale = 1.3;
// The shortest colour bar stripe: enough for a few numbers.
constexpr int MinStripe = 64;

// This is ascent plus descent, with no extra leading. Callers add their own spacing.
int LineHeight(const cdiFont& font, int size)
{
    return font.Ascent(size) + font.Descent(size);
}

} // namespace

cdiFigureArrows cdiFigure::ArrowScale(const cdiScalarDataset& volume,
                                      const cdiFigureOptions& options)
{
    cdiFigureArrows scale;
    // Without arrows, the default cdiFigureArrows is returned. Draw then builds no legend, since
    // its reference is not positive.
    if (!options.arrows)
        return scale;
    const bool fit = options.tileWidth > 0 && options.tileHeight > 0;
    cdiPaneView view = options.view;
    view.fitToPane = fit;
    // The geometry is the one the tiles use: the fitted tile size, or nx × ny voxels. Every tile
    // is then drawn with this one step, reference and length.
    const cdiPaneGeometry geometry =
        cdiPaneImage::Geometry(volume, view, fit ? options.tileWidth : volume.GetNx(),
                               fit ? options.tileHeight : volume.GetNy());
    scale.step = cdiQuiver::Step(geometry.Scale(), options.arrowStep);
    scale.reference = cdiQuiver::Largest(*options.arrows, options.slices, scale.step);
    scale.length = cdiQuiver::Length(scale.step, geometry.Scale());
    return scale;
}

bool cdiFigure::HasText(const cdiFigureOptions& options)
{
    // A legend alone does not count as text. Draw builds one only when this is true, so arrows
    // without any text get no legend.
    return !options.title.empty() || options.sliceLabels || options.colourBar;
}

cdiColourScale cdiFigure::Scale(const cdiScalarDataset& volume, const cdiFigureOptions& options)
{
    cdiColourScale scale;
    scale.mapping = options.view.mapping;
    scale.clipLevel = options.view.clipLevel;
    // A fixed range is used exactly as given, with no widening to include zero.
    if (options.view.fixedRange) {
        scale.lo = options.view.rangeLo;
        scale.hi = options.view.rangeHi;
        return scale;
    }
    std::vector<int> slices = options.slices;
    if (slices.empty())
        for (int z = 0; z < volume.GetNz(); ++z)
            slices.push_back(z);
    // lo and hi start at 0 and only widen, so the range always contains zero. For example, slices
    // spanning 3…7 give 0…7. Slice indices outside the volume are skipped.
    for (int z : slices) {
        if (z < 0 || z >= volume.GetNz())
            continue;
        double lo = 0.0, hi = 0.0;
        cdiPaneImage::SliceRange(volume, z, lo, hi);
        scale.lo = std::min(scale.lo, lo);
        scale.hi = std::max(scale.hi, hi);
    }
    return scale;
}

std::vector<unsigned char> cdiFigure::OutlinePixels(const cdiScalarDataset& mask, int z,
                                                    const cdiPaneGeometry& geometry)
{
    const int w = geometry.PictureWidth();
    const int h = geometry.PictureHeight();
    std::vector<unsigned char> inside(static_cast<std::size_t>(w) * h, 0);
    // Each picture pixel is mapped back to its voxel through the geometry. Only a value of exactly
    // 1.0 is inside, and a pixel that maps off the mask is outside.
    for (int j = 0; j < h; ++j) {
        const long long y = geometry.VoxelY(j);
        if (y < 0 || y >= mask.GetNy())
            continue;
        for (int i = 0; i < w; ++i) {
            const long long x = geometry.VoxelX(i);
            if (x >= 0 && x < mask.GetNx() &&
                mask.GetValue(static_cast<int>(x), static_cast<int>(y), z) == 1.0)
                inside[static_cast<std::size_t>(j) * w + i] = 1;
        }
    }
    std::vector<unsigned char> edge(inside.size(), 0);
    auto in = [&](int i, int j) {
        // Beyond the picture counts as inside: a mask that reaches the border
        // gets no line along it.
        return i < 0 || j < 0 || i >= w || j >= h || inside[static_cast<std::size_t>(j) * w + i];
    };
    // An edge pixel is an inside pixel with at least one of its four neighbours outside. For
    // example, a 3 × 3 block gives its 8 border pixels and not its centre.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (inside[static_cast<std::size_t>(j) * w + i] &&
                (!in(i - 1, j) || !in(i + 1, j) || !in(i, j - 1) || !in(i, j + 1)))
                edge[static_cast<std::size_t>(j) * w + i] = 1;
    return edge;
}

// Every input is checked before picture is touched. On failure, error is set and picture keeps its
// old content, because it is only replaced after the size check.
bool cdiFigure::Draw(const cdiScalarDataset& volume, const cdiFigureOptions& options,
                     const cdiFont* font, cdiCanvas& picture, std::string& error)
{
    const int nx = volume.GetNx();
    const int ny = volume.GetNy();
    const int nz = volume.GetNz();
    std::vector<int> slices = options.slices;
    if (slices.empty())
        for (int z = 0; z < nz; ++z)
            slices.push_back(z);
    for (int z : slices)
        if (z < 0 || z >= nz) {
            error = "the volume has no slice " + std::to_string(z) + " (it has " +
                    std::to_string(nz) + ", from 0)";
            return false;
        }
    // The mask must match the volume's sizes exactly, since it is read at the same voxel indices
    // as the slices.
    if (options.outline && (options.outline->GetNx() != nx || options.outline->GetNy() != ny ||
                            options.outline->GetNz() != nz)) {
        error = "the mask's sizes differ from the volume's";
        return false;
    }
    if (options.arrows && !cdiQuiver::Check(*options.arrows, volume, error))
        return false;
    if (options.overlay && !options.overlayOptions.Valid()) {
        error = "the overlay's opacity must lie in 0 ... 1 and its threshold be 0 or more";
        return false;
    }
    const bool text = HasText(options);
    if (text && (!font || !font->IsLoaded())) {
        error = "a figure with text needs a font";
        return false;
    }

    const int count = static_cast<int>(slices.size());
    // Columns given by hand are capped at the slice count. Otherwise the grid is made near-square:
    // 10 slices give ceil(√10) = 4 columns and (10 + 3) / 4 = 3 rows.
    const int columns = options.columns > 0
                            ? std::min(options.columns, count)
                            : static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const int rows = (count + columns - 1) / columns;
    const bool fit = options.tileWidth > 0 && options.tileHeight > 0;
    const int tileWidth = fit ? options.tileWidth : nx;
    const int tileHeight = fit ? options.tileHeight : ny;
    const int gap = std::max(options.gap, 0);

    const int size = options.fontSize;
    // For example, size 12 gives a title of lround(15.6) = 16.
    const int titleSize = static_cast<int>(std::lround(size * TitleScale));
    const int labelHeight = options.sliceLabels ? LineHeight(*font, size) + 2 : 0;
    const int titleHeight = !options.title.empty() ? LineHeight(*font, titleSize) + 6 : 0;
    const int margin = text ? Margin : 0;

    // With a colour bar, every tile is forced onto the bar's fixed range so that the stripe and
    // the tiles agree. Without one, each tile uses the view's own range setting.
    cdiPaneView view = options.view;
    view.fitToPane = fit;
    cdiColourScale scale;
    if (options.colourBar) {
        scale = Scale(volume, options);
        view.fixedRange = true;
        view.rangeLo = scale.lo;
        view.rangeHi = scale.hi;
    }
    cdiPaneView overlayView = options.overlayView;
    overlayView.fitToPane = fit;
    cdiColourScale overlayScale;
    const bool overlayBar = options.colourBar && options.overlay;
    if (overlayBar) {
        // The overlay's range comes from the overlay view, applied to a copy of the options, over
        // the same slices.
        cdiFigureOptions overlaid = options;
        overlaid.view = options.overlayView;
        overlayScale = Scale(*options.overlay, overlaid);
        overlayView.fixedRange = true;
        overlayView.rangeLo = overlayScale.lo;
        overlayView.rangeHi = overlayScale.hi;
    }

    // The sizes are taken in long long so that a huge grid cannot overflow before the MaxPixels
    // check.
    const long long cellHeight = static_cast<long long>(labelHeight) + tileHeight;
    const long long gridWidth = static_cast<long long>(columns) * tileWidth + (columns - 1LL) * gap;
    const long long gridHeight = rows * cellHeight + (rows - 1LL) * gap;
    const cdiFigureArrows arrowScale = ArrowScale(volume, options);
    cdiCanvas legend;
    if (text && arrowScale.reference > 0.0)
        legend = cdiQuiver::Legend(*font, size, arrowScale.reference, arrowScale.length,
                                   options.arrowUnit);
    long long width = gridWidth + 2LL * margin;
    long long height = gridHeight + 2LL * margin + titleHeight;
    const int gridTop = margin + titleHeight;
    // The legend goes under the tiles, or under the bar where it would reach it.
    long long legendTop = gridTop + gridHeight;

    // The bar's stripe runs beside the tiles' pictures, from the first row's to
    // the last row's; its unit line needs room above it.
    int stripeTop = 0;
    int stripeHeight = 0;
    if (options.colourBar) {
        // Its head and foot do not depend on its height.
        const cdiColourBar sizing(scale, options.unit, *font, size, MinStripe);
        // The stripe starts below whichever is taller, the slice labels or the unit line, and
        // reaches the grid's bottom with at least MinStripe rows. For example, gridTop 30, labels
        // 16, head 20 and gridHeight 200 give a top of 50 and a height of 180.
        stripeTop = gridTop + std::max(labelHeight, sizing.HeadHeight());
        stripeHeight = std::max(static_cast<int>(gridTop + gridHeight) - stripeTop, MinStripe);
        // The width is taken from a bar of the final height, since its numbers and so its width
        // depend on that height.
        const cdiColourBar bar(scale, options.unit, *font, size, stripeHeight);
        width += BarGap + bar.Width();
        if (overlayBar)
            width +=
                BarGap +
                cdiColourBar(overlayScale, options.overlayUnit, *font, size, stripeHeight).Width();
        // The picture grows downwards when the minimum stripe reaches lower than the grid.
        height = std::max(height, static_cast<long long>(stripeTop) + stripeHeight +
                                      bar.FootHeight() + margin);
        // The legend drops below the bar only when it is wider than the grid, and would otherwise
        // run into the bar.
        if (legend.Width() > gridWidth)
            legendTop = std::max(legendTop, static_cast<long long>(stripeTop) + stripeHeight +
                                                bar.FootHeight());
    }
    if (legend.Width() > 0) {
        width = std::max(width, static_cast<long long>(legend.Width()) + 2LL * margin);
        height = std::max(height, legendTop + legend.Height() + margin);
    }
    if (options.title.size() && font)
        width = std::max(width, static_cast<long long>(font->Width(options.title, titleSize)) +
                                    2LL * margin);
    // A too-large or empty size fails here, before any pixels are allocated.
    if (width <= 0 || height <= 0 || width * height > MaxPixels) {
        error = "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is too large";
        return false;
    }

    picture = cdiCanvas(static_cast<int>(width), static_cast<int>(height),
                        text ? White : options.background);
    if (!options.title.empty())
        font->Draw(picture, margin, margin + font->Ascent(titleSize), options.title, titleSize,
                   Ink);
    for (int k = 0; k < count; ++k) {
        // For example, with 4 columns, slice k = 6 sits in column 2 of row 1.
        const int left = margin + (k % columns) * (tileWidth + gap);
        const int cellTop = gridTop + static_cast<int>((k / columns) * (cellHeight + gap));
        const int top = cellTop + labelHeight;
        view.slice = slices[static_cast<std::size_t>(k)];
        cdiPaneImage tile = cdiPaneImage::Render(volume, view, tileWidth, tileHeight);
        // The outline, the arrows and the frame use this same geometry, so they line up with the
        // rendered pixels.
        const cdiPaneGeometry geometry =
            cdiPaneImage::Geometry(volume, view, tileWidth, tileHeight);
        if (options.overlay) {
            overlayView.slice = view.slice;
            tile = cdiOverlay::Draw(tile, {geometry, view.slice, options.space}, volume,
                                    *options.overlay, overlayView, options.overlaySpace,
                                    options.overlayOptions, options.background);
        }
        if (text) {
            // On white, a frame keeps a slice whose edges are white apart from the page.
            picture.Frame(left - 1, top - 1, geometry.PictureWidth() + 2,
                          geometry.PictureHeight() + 2, TileFrame);
            // The tile's background pixels let the layer below show through when placed. Filling
            // first makes them options.background rather than the white page.
            picture.Fill(left, top, geometry.PictureWidth(), geometry.PictureHeight(),
                         options.background);
        }
        picture.Place(tile, left, top);
        if (options.outline) {
            const std::vector<unsigned char> edge =
                OutlinePixels(*options.outline, view.slice, geometry);
            for (int j = 0; j < geometry.PictureHeight(); ++j)
                for (int i = 0; i < geometry.PictureWidth(); ++i)
                    if (edge[static_cast<std::size_t>(j) * geometry.PictureWidth() + i])
                        picture.Set(left + i, top + j, options.outlineColour);
        }
        if (options.arrows)
            cdiQuiver::Draw(picture, left, top,
                            cdiQuiver::Arrows(*options.arrows, view.slice, geometry,
                                              arrowScale.step, arrowScale.reference,
                                              arrowScale.length));
        if (options.sliceLabels) {
            std::string label = "slice " + std::to_string(view.slice);
            // The label falls back to the bare number when "slice N" is wider than the tile.
            if (font->Width(label, size) > tileWidth)
                label = std::to_string(view.slice);
            font->Draw(picture, left, cellTop + font->Ascent(size), label, size, Ink);
        }
    }
    if (options.colourBar) {
        // The bar is rebuilt with the same arguments as when sizing, so the drawn width matches
        // the room reserved for it.
        const cdiColourBar bar(scale, options.unit, *font, size, stripeHeight);
        bar.Draw(picture, static_cast<int>(margin + gridWidth + BarGap), stripeTop);
        if (overlayBar)
            cdiColourBar(overlayScale, options.overlayUnit, *font, size, stripeHeight)
                .Draw(picture, static_cast<int>(margin + gridWidth + BarGap + bar.Width() + BarGap),
                      stripeTop);
    }
    if (legend.Width() > 0)
        picture.Place(legend, margin, static_cast<int>(legendTop));
    return true;
}

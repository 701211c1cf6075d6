// Several panes composed into one picture.
#include "cdiImageArea.h"

#include <algorithm>

// Negative sizes become 0, giving an empty picture on which every pixel loop does nothing.
cdiImageArea::cdiImageArea(int areaWidth, int areaHeight, cdiRgb background)
    : width(std::max(areaWidth, 0)), height(std::max(areaHeight, 0))
{
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    rgb.resize(3 * pixels);
    for (std::size_t k = 0; k < pixels; ++k) {
        rgb[3 * k] = background.red;
        rgb[3 * k + 1] = background.green;
        rgb[3 * k + 2] = background.blue;
    }
}

cdiImageArea cdiImageArea::Compose(int width, int height, cdiRgb background,
                                   const std::vector<cdiPanePlacement>& panes)
{
    cdiImageArea area(width, height, background);
    // A pane with both sizes set is rendered into width x height pixels; otherwise it is drawn at
    // one pixel a voxel; a null volume is skipped.
    for (const cdiPanePlacement& pane : panes)
        if (pane.volume && pane.width > 0 && pane.height > 0)
            area.Place(cdiPaneImage::Render(*pane.volume, pane.view, pane.width, pane.height),
                       pane.left, pane.top);
        else if (pane.volume)
            area.Place(cdiPaneImage::Render(*pane.volume, pane.view), pane.left, pane.top);
    return area;
}

void cdiImageArea::Place(const cdiPaneImage& pane, int left, int top)
{
    // Clips the pane to the picture: left = -3 starts at pane column 3, which lands on picture
    // column 0, and columns stop where the picture's right edge is reached.
    const int firstColumn = std::max(0, -left);
    const int firstRow = std::max(0, -top);
    const int columns = std::min(pane.Width(), width - left);
    const int rows = std::min(pane.Height(), height - top);
    const std::uint8_t* from = pane.Rgb().data();
    const std::uint8_t* background = pane.Background().data();
    for (int j = firstRow; j < rows; ++j) {
        const std::size_t source = static_cast<std::size_t>(j) * pane.Width();
        std::uint8_t* row = rgb.data() + 3 * static_cast<std::size_t>(top + j) * width;
        for (int i = firstColumn; i < columns; ++i) {
            // The pane's background pixels are left alone, so whatever was drawn there before
            // shows through.
            if (background[source + i])
                continue;
            std::uint8_t* to = row + 3 * static_cast<std::size_t>(left + i);
            to[0] = from[3 * (source + i)];
            to[1] = from[3 * (source + i) + 1];
            to[2] = from[3 * (source + i) + 2];
        }
    }
}

cdiRgb cdiImageArea::At(int x, int y) const
{
    // Does no bounds check: x and y must lie inside the picture.
    const std::size_t k = 3 * (static_cast<std::size_t>(y) * width + x);
    return {rgb[k], rgb[k + 1], rgb[k + 2]};
}

void cdiImageArea::Set(int x, int y, cdiRgb colour, const Clip& clip)
{
    if (x < 0 || y < 0 || x >= width || y >= height || !clip.Contains(x, y))
        return;
    std::uint8_t* to = rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x);
    to[0] = colour.red;
    to[1] = colour.green;
    to[2] = colour.blue;
}

void cdiImageArea::HorizontalLine(int x, int y, int length, cdiRgb colour, const Clip& clip)
{
    // Visits only the columns inside the clip; Set still checks the picture's edges and the row.
    for (int i = std::max(x, clip.left); i < x + length && i < clip.left + clip.width; ++i)
        Set(i, y, colour, clip);
}

void cdiImageArea::VerticalLine(int x, int y, int length, cdiRgb colour, const Clip& clip)
{
    for (int j = std::max(y, clip.top); j < y + length && j < clip.top + clip.height; ++j)
        Set(x, j, colour, clip);
}

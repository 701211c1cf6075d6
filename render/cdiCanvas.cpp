// An RGB picture to draw figures on.
#include "cdiCanvas.h"

#include <algorithm>

// Negative sizes become 0, which gives an empty picture on which every drawing call does nothing.
cdiCanvas::cdiCanvas(int pictureWidth, int pictureHeight, cdiRgb background)
    : width(std::max(pictureWidth, 0)), height(std::max(pictureHeight, 0))
{
    // There are three bytes per pixel, and the product is taken in size_t so that it cannot
    // overflow int.
    rgb.resize(3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    Fill(0, 0, width, height, background);
}

cdiRgb cdiCanvas::At(int x, int y) const
{
    // A point outside the picture reads as a value-initialised cdiRgb; it does not fail.
    if (!Inside(x, y))
        return {};
    const std::size_t k = Offset(x, y);
    return {rgb[k], rgb[k + 1], rgb[k + 2]};
}

void cdiCanvas::Set(int x, int y, cdiRgb colour)
{
    if (!Inside(x, y))
        return;
    const std::size_t k = Offset(x, y);
    rgb[k] = colour.red;
    rgb[k + 1] = colour.green;
    rgb[k + 2] = colour.blue;
}

void cdiCanvas::Blend(int x, int y, cdiRgb colour, std::uint8_t coverage)
{
    if (!Inside(x, y) || coverage == 0)
        return;
    const std::size_t k = Offset(x, y);
    // For example, coverage 128 of red 255 over 0 gives (255·128 + 0 + 127) / 255 = 128.
    const int a = coverage;
    const int to[3] = {colour.red, colour.green, colour.blue};
    for (int c = 0; c < 3; ++c)
        // Rounded to the nearest level; full coverage gives the colour exactly.
        rgb[k + c] = static_cast<std::uint8_t>((to[c] * a + rgb[k + c] * (255 - a) + 127) / 255);
}

void cdiCanvas::Fill(int left, int top, int w, int h, cdiRgb colour)
{
    const int x0 = std::max(left, 0);
    const int y0 = std::max(top, 0);
    // The ends are summed in long long so that left + w cannot overflow. A zero or negative w or h
    // leaves x1 ≤ x0 or y1 ≤ y0, so nothing is drawn.
    const long long x1 = std::min(static_cast<long long>(left) + w, static_cast<long long>(width));
    const long long y1 = std::min(static_cast<long long>(top) + h, static_cast<long long>(height));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            Set(x, y, colour);
}

void cdiCanvas::Frame(int left, int top, int w, int h, cdiRgb colour)
{
    if (w <= 0 || h <= 0)
        return;
    // When w or h is 1, opposite sides fall on the same pixels. Set simply overwrites them, and
    // the corners are drawn twice.
    Fill(left, top, w, 1, colour);
    Fill(left, top + h - 1, w, 1, colour);
    Fill(left, top, 1, h, colour);
    Fill(left + w - 1, top, 1, h, colour);
}

void cdiCanvas::Place(const cdiPaneImage& pane, int left, int top)
{
    for (int j = 0; j < pane.Height(); ++j)
        for (int i = 0; i < pane.Width(); ++i)
            if (!pane.IsBackground(i, j))
                Set(left + i, top + j, {pane.Red(i, j), pane.Green(i, j), pane.Blue(i, j)});
}

void cdiCanvas::Place(const cdiCanvas& picture, int left, int top)
{
    // Every pixel is copied with no transparency, and parts that fall outside this picture are
    // dropped by Set.
    for (int j = 0; j < picture.Height(); ++j)
        for (int i = 0; i < picture.Width(); ++i)
            Set(left + i, top + j, picture.At(i, j));
}

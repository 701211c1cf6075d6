// An RGB picture to draw figures on: filled rectangles, blended text pixels, panes.
#pragma once

#include <cstdint>
#include <vector>

#include "cdiImageArea.h"
#include "cdiPaneImage.h"

// width x height pixels of 8-bit red, green, blue, rows from top to bottom.
// Drawing outside the picture is cut off silently.
class cdiCanvas {
  public:
    cdiCanvas() = default;
    cdiCanvas(int width, int height, cdiRgb background);

    int Width() const { return width; }
    int Height() const { return height; }
    cdiRgb At(int x, int y) const;
    const std::vector<std::uint8_t>& Rgb() const { return rgb; }

    void Set(int x, int y, cdiRgb colour);
    // Mixes colour into the pixel by coverage, 0 (none) ... 255 (all): the
    // anti-aliased edge of a glyph.
    void Blend(int x, int y, cdiRgb colour, std::uint8_t coverage);
    void Fill(int left, int top, int w, int h, cdiRgb colour);
    // A rectangle's one-pixel outline, just inside left, top, w, h.
    void Frame(int left, int top, int w, int h, cdiRgb colour);
    // The pane's colour pixels with its pixel (0, 0) at (left, top); its
    // background pixels leave what lies below.
    void Place(const cdiPaneImage& pane, int left, int top);
    void Place(const cdiCanvas& picture, int left, int top);

  private:
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    std::size_t Offset(int x, int y) const
    {
        return 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x));
    }

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// Several panes composed into one picture: the viewer's image area, a montage.
#pragma once

#include <cstdint>
#include <vector>

#include "cdiPaneImage.h"
#include "cdiScalarDataset.h"

struct cdiRgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// One pane of a picture: what it shows and where its top-left pixel goes.
struct cdiPanePlacement {
    const cdiScalarDataset* volume = nullptr; // null: the pane is not drawn
    cdiPaneView view;
    int left = 0;
    int top = 0;
    // The pane's size: its picture is drawn within width x height pixels from
    // (left, top) and nothing outside them. 0 x 0: the volume's own Nx x Ny
    // pixels, wherever they reach.
    int width = 0;
    int height = 0;
};

class cdiImageArea {
  public:
    // width x height pixels of the background colour, then every pane in the
    // order given, each over the ones before it. A pane's background pixels
    // leave what lies below; pixels outside its pane or the picture are cut off.
    static cdiImageArea Compose(int width, int height, cdiRgb background,
                                const std::vector<cdiPanePlacement>& panes);

    cdiImageArea() = default;
    cdiImageArea(int width, int height, cdiRgb background);

    // Draws the pane's colour pixels with its pixel (0, 0) at (left, top).
    void Place(const cdiPaneImage& pane, int left, int top);

    // One pixel, or a horizontal (vertical) line of pixels from (x, y) on,
    // each only where it lies inside the picture and the clip rectangle
    // (clipLeft, clipTop, clipWidth x clipHeight).
    struct Clip {
        int left = 0, top = 0, width = 0, height = 0;
        bool Contains(int x, int y) const
        {
            return x >= left && y >= top && x < left + width && y < top + height;
        }
    };
    void Set(int x, int y, cdiRgb colour, const Clip& clip);
    void HorizontalLine(int x, int y, int length, cdiRgb colour, const Clip& clip);
    void VerticalLine(int x, int y, int length, cdiRgb colour, const Clip& clip);

    int Width() const { return width; }
    int Height() const { return height; }
    cdiRgb At(int x, int y) const;
    // Rows from top to bottom, each Width() pixels of red, green, blue.
    const std::vector<std::uint8_t>& Rgb() const { return rgb; }

  private:
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// Figures of a volume: one slice or a montage of slices, drawn as the viewer's panes
// draw them, with an optional title, slice labels, colour bar and mask outline.
#pragma once

#include <string>
#include <vector>

#include "cdiCanvas.h"
#include "cdiColourBar.h"
#include "cdiFont.h"
#include "cdiOverlay.h"
#include "cdiPaneImage.h"
#include "cdiQuiver.h"
#include "cdiScalarDataset.h"

struct cdiFigureOptions {
    // The slices shown (indices from 0), left to right and top to bottom;
    // empty: every slice of the volume.
    std::vector<int> slices;
    // Tiles a row; 0: ceil(sqrt(number of slices)).
    int columns = 0;
    // The mapping, clip level, zoom and value range of every tile (its slice is
    // set for each tile).
    cdiPaneView view;
    // Pixels of a tile; 0 x 0: the volume's own Nx x Ny, one pixel a voxel.
    // Otherwise the slice is fitted into the tile, voxel for voxel without
    // blending, as the viewer's Fit to pane does.
    int tileWidth = 0;
    int tileHeight = 0;
    // Pixels between tiles.
    int gap = 2;
    // Pixels that show no voxel (NaN values, an all-zero grey slice, outside
    // the volume), and the gaps of a figure without text.
    cdiRgb background = {192, 192, 192};

    // A title line above the tiles, "slice K" above each tile, a colour bar
    // with numbers and unit to the right. Any of them sets the figure on white
    // with black text and needs a font. With a colour bar, all tiles share one
    // range: the view's fixed range if it has one, else the range of all the
    // slices shown (0 included, as a pane's range).
    std::string title;
    bool sliceLabels = false;
    bool colourBar = false;
    std::string unit; // as shown ("A/m²"); empty when not known
    int fontSize = 13;

    // A mask of the volume's sizes: the edge of its voxels that are exactly 1.0
    // is drawn over each tile, one pixel wide.
    const cdiScalarDataset* outline = nullptr;
    cdiRgb outlineColour = {255, 200, 0};

    // In-plane arrows (cdiQuiver) over each tile, of volumes of the volume's
    // sizes, arrowStep voxels apart (0: chosen for the tiles' scale). The
    // longest arrow stands for the largest magnitude over all tiles; a figure
    // with text says so in a legend line under the tiles, in arrowUnit.
    const cdiQuiverField* arrows = nullptr;
    int arrowStep = 0;
    std::string arrowUnit;

    // A second volume drawn over every tile (cdiOverlay), at the same place in
    // mm when both spaces are located, else at the same column, row and slice;
    // null: none. Its colours are overlayView's mapping and clip level over
    // its slice's range, or with a colour bar over the range of the slices
    // shown, whose own bar then stands beside the volume's.
    const cdiScalarDataset* overlay = nullptr;
    cdiPaneView overlayView;
    cdiOverlayOptions overlayOptions;
    cdiPaneSpace space; // where the volume's voxels lie
    cdiPaneSpace overlaySpace;
    std::string overlayUnit;
};

// How a figure's arrows are scaled: voxels between them, the magnitude the
// longest stands for (0: no arrows) and its length in pixels.
struct cdiFigureArrows {
    int step = 1;
    double reference = 0.0;
    double length = 0.0;
};

class cdiFigure {
  public:
    // The largest picture drawn, in pixels; a larger one is surely a mistake.
    static constexpr long long MaxPixels = 1LL << 28;

    // The figure in picture. False with a one-line reason in error when a slice
    // is not in the volume, the outline's or the arrows' sizes differ from the volume's, text is
    // asked for without a loaded font, or the picture would be too large.
    static bool Draw(const cdiScalarDataset& volume, const cdiFigureOptions& options,
                     const cdiFont* font, cdiCanvas& picture, std::string& error);

    // The scale of the figure's arrows (none without options.arrows).
    static cdiFigureArrows ArrowScale(const cdiScalarDataset& volume,
                                      const cdiFigureOptions& options);
    // Whether the figure has text around its tiles (title, labels or bar).
    static bool HasText(const cdiFigureOptions& options);
    // The value range all tiles share in a figure with a colour bar.
    static cdiColourScale Scale(const cdiScalarDataset& volume, const cdiFigureOptions& options);
    // Marks, in a tile of pane pixels, the pixels on the edge of the mask's
    // inside on slice z: inside pixels with a left, right, upper or lower
    // neighbour that is outside. One byte per pixel, rows from the top.
    static std::vector<unsigned char> OutlinePixels(const cdiScalarDataset& mask, int z,
                                                    const cdiPaneGeometry& geometry);
};

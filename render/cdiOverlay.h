// One volume drawn over another's pane (Jz over a magnitude): the overlay's
// colours where its values reach a threshold, mixed with the base's pixels.
#pragma once

#include "cdiImageArea.h"
#include "cdiPaneGeometry.h"
#include "cdiPaneImage.h"
#include "cdiPaneSpace.h"
#include "cdiScalarDataset.h"

struct cdiOverlayOptions {
    // Share of the overlay's colour in a pixel it covers: 0 leaves the base,
    // 1 shows the overlay alone.
    double opacity = 0.5;
    // Overlay voxels whose magnitude lies below this are transparent (as are
    // NaN voxels), so the base shows through where the current is weak.
    double threshold = 0.0;

    // Opacity in 0 ... 1 and a threshold of 0 or more, both finite.
    bool Valid() const;
};

// In the viewer: which pane is drawn over which, and how.
struct cdiOverlayChoice {
    int basePane = 0;    // 1 ... 6; 0: no overlay
    int overlayPane = 0; // 1 ... 6, another pane
    cdiOverlayOptions options;

    // Two different panes and valid options.
    bool Active() const
    {
        return basePane >= 1 && basePane <= 6 && overlayPane >= 1 && overlayPane <= 6 &&
               basePane != overlayPane && options.Valid();
    }
};

// The base pane as drawn, what the overlay needs of it to find its voxels.
struct cdiOverlayBase {
    cdiPaneGeometry geometry{0, 0, 0, 0, false, 1, 0, 0};
    int slice = 0;
    cdiPaneSpace space;
};

namespace cdiOverlay {

// The overlay voxel shown over base voxel (x, y) of the base's slice: the one
// at the same place in mm when both volumes say where their voxels lie (the
// nearest voxel centre), else the same column, row and slice. False when it
// lies outside the overlay.
bool Match(const cdiOverlayBase& base, long long x, long long y, const cdiScalarDataset& overlay,
           const cdiPaneSpace& overlaySpace, int& ox, int& oy, int& oz);

// The overlay's colours for every pixel of the base pane (the geometry's pane
// size), in the overlay view's mapping, clip level and range (its slice is
// ignored); background where the pixel shows no base voxel, where the matched
// overlay voxel is missing, NaN or below the threshold.
cdiPaneImage Layer(const cdiOverlayBase& base, const cdiScalarDataset& baseVolume,
                   const cdiScalarDataset& overlay, const cdiPaneView& overlayView,
                   const cdiPaneSpace& overlaySpace, double threshold);

// The base's pixels with the layer mixed in at the opacity:
// (1 - opacity) * base + opacity * overlay, rounded. Where the base has no
// colour the layer is mixed with the colour under the pane; where the layer
// has none the base stays as it is.
cdiPaneImage Blend(const cdiPaneImage& base, const cdiPaneImage& layer, double opacity,
                   cdiRgb under);

// Layer and Blend in one: the base pane with the overlay drawn over it.
cdiPaneImage Draw(const cdiPaneImage& basePixels, const cdiOverlayBase& base,
                  const cdiScalarDataset& baseVolume, const cdiScalarDataset& overlay,
                  const cdiPaneView& overlayView, const cdiPaneSpace& overlaySpace,
                  const cdiOverlayOptions& options, cdiRgb under);

} // namespace cdiOverlay

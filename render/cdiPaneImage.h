// Pixels of one viewer pane, computed without any GUI toolkit.
#pragma once

#include <cstdint>
#include <vector>

#include "cdiPaneGeometry.h"
#include "cdiScalarDataset.h"

// How a pane turns voxel values into colours.
enum class cdiPaneMapping {
    Grey,     // (v - lo) / (clip value - lo) as grey, values above the clip value white
    ZeroLevel // negative values white to blue, positive white to red, 0 white
};

// What a pane shows of its volume.
struct cdiPaneView {
    int slice = 0;       // slice index z, counted from 0
    int clipLevel = 255; // 1 ... 255; values outside are clamped into that range
    cdiPaneMapping mapping = cdiPaneMapping::Grey;
    int zoomFactor = 1;  // 1 or more; values below 1 are taken as 1
    int zoomCenterX = 0; // zoom centre as volume column and row
    int zoomCenterY = 0;
    bool fitToPane = false; // scale the slice to fill its pane (cdiPaneGeometry)
    // Without fit, a pane of side S shows what a pane of this side shows,
    // scaled by S / referenceSide; 0: one pixel per voxel.
    int referenceSide = 0;
    // Shift of what the pane shows, in pane pixels (cdiPaneGeometry).
    long long panX = 0;
    long long panY = 0;
    // The value range the mapping scales by: the slice's own (the default), or
    // the one given, e.g. the whole volume's or that of several panes.
    bool fixedRange = false;
    double rangeLo = 0.0;
    double rangeHi = 0.0;
};

// The pixels of one slice as a pane draws them from its drawing origin. Pixels
// that get no colour (NaN voxels, a grey slice whose values are all 0,
// positions whose source voxel lies outside the volume) are marked as
// background: a pane leaves whatever lies under them.
class cdiPaneImage {
  public:
    // Nx x Ny pixels, as a pane of the volume's own size shows them.
    static cdiPaneImage Render(const cdiScalarDataset& volume, const cdiPaneView& view);
    // paneWidth x paneHeight pixels: the whole pane, the picture's pixels
    // (cdiPaneGeometry) each showing the voxel the geometry gives for it.
    static cdiPaneImage Render(const cdiScalarDataset& volume, const cdiPaneView& view,
                               int paneWidth, int paneHeight);
    // A picture of given pixels (as Rgb() and Background() hold them), e.g.
    // one pane mixed with another; sizes that do not match give an empty one.
    static cdiPaneImage FromPixels(int width, int height, std::vector<std::uint8_t> rgb,
                                   std::vector<std::uint8_t> background);
    // The pixel <-> voxel mapping of the view in a pane of that size.
    static cdiPaneGeometry Geometry(const cdiScalarDataset& volume, const cdiPaneView& view,
                                    int paneWidth, int paneHeight);

    // Value range of slice z, or (VolumeRange) of all slices: it always holds 0,
    // and NaN values leave it unchanged.
    static void SliceRange(const cdiScalarDataset& volume, int z, double& lo, double& hi);
    static void VolumeRange(const cdiScalarDataset& volume, double& lo, double& hi);
    // The range the view's mapping scales by; false when the volume has no such slice.
    static bool Range(const cdiScalarDataset& volume, const cdiPaneView& view, double& lo,
                      double& hi);

    int Width() const { return width; }
    int Height() const { return height; }
    bool IsBackground(int i, int j) const { return background[Offset(i, j)] != 0; }
    // Colour of pixel (i, j), column i and row j; meaningless for background pixels.
    std::uint8_t Red(int i, int j) const { return rgb[3 * Offset(i, j)]; }
    std::uint8_t Green(int i, int j) const { return rgb[3 * Offset(i, j) + 1]; }
    std::uint8_t Blue(int i, int j) const { return rgb[3 * Offset(i, j) + 2]; }
    // Rows from top to bottom, each Width() pixels of red, green, blue.
    const std::vector<std::uint8_t>& Rgb() const { return rgb; }
    // One byte per pixel, in the order of Rgb(): 1 where the pixel is background.
    const std::vector<std::uint8_t>& Background() const { return background; }

    // The colours of a colour bar of width pixels for the view's mapping over
    // [lo, hi]: the same mapping as the pixels, applied to a ramp of values
    // from the bar's low end to its high end (ColourBarEnds), one row.
    static cdiPaneImage ColourBar(const cdiPaneView& view, double lo, double hi, int width);
    // The values at the two ends of the colour bar: lo and hi, or for the
    // zero-level mapping -M and M with M the larger magnitude of the two.
    static void ColourBarEnds(const cdiPaneView& view, double lo, double hi, double& low,
                              double& high);
    // The clip level as a value of the data: the scale ends there, and values
    // beyond it (above, or for the zero-level mapping further from 0) take the
    // end colour. With the clip at 255 it is the range's high end (or, zero
    // level, the larger magnitude).
    static double ClipValue(const cdiPaneView& view, double lo, double hi);
    // The range the colours really span under the clip: [lo, clip value], or
    // for the zero-level mapping [-clip value, clip value]; what a colour bar shows.
    static void ClippedRange(const cdiPaneView& view, double lo, double hi, double& low,
                             double& high);

    // Source voxel column (or row) of pixel column (or row) p: the zoom keeps the
    // centre voxel on its own pixel and widens every voxel to factor x factor pixels.
    static long long SourceIndex(long long p, int zoomCenter, int zoomFactor);

  private:
    std::size_t Offset(int i, int j) const
    {
        return static_cast<std::size_t>(j) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(i);
    }

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> background;
};

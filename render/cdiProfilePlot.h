// The viewer's line profile as a picture: every curve in one plot, with axes,
// round numbers, the distance's and the values' units and a legend.
#pragma once

#include <string>
#include <vector>

#include "cdiCanvas.h"
#include "cdiFont.h"
#include "cdiLineProfile.h"

class cdiProfilePlot {
  public:
    static constexpr int FontSize = 13;
    static constexpr int Margin = 8;

    // Colours of the curves in order; a seventh curve takes the first again.
    static cdiRgb CurveColour(std::size_t index);

    // width x height pixels: the curves' values against distance, in mm when
    // inMm, else in voxels; unit names the values' unit ("A/m²"; empty: none).
    // NaN samples (beyond a slice) break a curve. A plot with no finite value
    // says so in its middle.
    static cdiCanvas Draw(const std::vector<cdiProfileCurve>& curves, bool inMm,
                          const std::string& unit, const cdiFont& font, int width, int height);

    // Where the plot's data rectangle lies in a picture of that size, for tests
    // and the pointer's readout.
    struct Frame {
        int left = 0, top = 0, width = 0, height = 0;
    };
    static Frame DataFrame(const cdiFont& font, int width, int height);
};

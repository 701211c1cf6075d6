// A colour bar with numbers and unit, drawn with the same mapping as the panes.
#pragma once

#include <string>
#include <vector>

#include "cdiCanvas.h"
#include "cdiFont.h"
#include "cdiPaneImage.h"

// How a figure's values become colours: one of the panes' mappings over a
// fixed range. The grey mapping runs from lo (black) to hi (white); the
// zero-level mapping from -M (blue) through 0 (white) to +M (red), with M the
// larger magnitude of lo and hi. The clip level acts as a pane slider's.
struct cdiColourScale {
    cdiPaneMapping mapping = cdiPaneMapping::Grey;
    double lo = 0.0;
    double hi = 0.0;
    int clipLevel = 255;

    // The values at the bar's bottom and top ends.
    double Bottom() const;
    double Top() const;
    // The pane view that draws values on this scale.
    cdiPaneView View() const;
};

// How the numbers of a bar are written: each value divided by divisor, with
// decimals places, and the unit line that says so ("nT", "×10⁵ a.u.").
struct cdiTickFormat {
    double divisor = 1.0;
    int decimals = 0;
    std::string unit;
};

namespace cdiTicks {

// Round values (1, 2 or 5 times a power of ten apart) from bottom to top,
// about target of them, every one inside [bottom, top]; step receives their
// distance. One value (the bottom) when the range is empty; none when it is not
// finite.
std::vector<double> Nice(double bottom, double top, int target, double& step);

// The numbers' form for ticks step apart whose largest magnitude is largest,
// in unit (as shown: "A/m²", "T", or empty). Values in tesla take the prefix
// that keeps them between 1 and 1000 (mT, µT, nT, pT); others of 10^4 or more,
// or below 10^-2, a power of ten in the unit line.
cdiTickFormat Format(double step, double largest, const std::string& unit);

// value as the bar writes it: "−2.5" (with a true minus sign), "0" for zero.
std::string Label(double value, const cdiTickFormat& format);

} // namespace cdiTicks

class cdiColourBar {
  public:
    // Pixels of the bar's own stripe, and between the stripe and its numbers.
    static constexpr int StripeWidth = 16;
    static constexpr int TickLength = 4;

    // About one number for this many pixels of stripe.
    static constexpr int PixelsPerTick = 50;

    // A bar whose stripe is height pixels high.
    cdiColourBar(const cdiColourScale& scale, const std::string& unit, const cdiFont& font,
                 int fontSize, int height);

    // Pixels the bar takes across, and above its stripe (for the unit line)
    // and below it (half a line, so the bottom number fits).
    int Width() const;
    int HeadHeight() const;
    int FootHeight() const;
    // The stripe's rows from top to bottom and the values of the ticks on it.
    const std::vector<double>& Ticks() const { return ticks; }
    const cdiTickFormat& Format() const { return format; }
    // Pixel row of value on the stripe (0 at the top).
    double Row(double value) const;

    // Draws the bar with its stripe's top-left corner at (left, top); the unit
    // line goes above it.
    void Draw(cdiCanvas& canvas, int left, int top) const;

  private:
    cdiColourScale scale;
    const cdiFont& font;
    int fontSize;
    int height;
    std::vector<double> ticks;
    cdiTickFormat format;
    std::vector<std::string> labels;
};

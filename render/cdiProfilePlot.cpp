// Drawing a line profile: axes with round numbers, the curves, units and legend.
#include "cdiProfilePlot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cdiColourBar.h"

namespace {

constexpr cdiRgb White{255, 255, 255};
constexpr cdiRgb Black{0, 0, 0};
constexpr cdiRgb GridGrey{225, 225, 225};
constexpr int TickLength = 4;
// Round numbers on an axis about this many pixels apart.
constexpr int PixelsPerTick = 60;

void DrawLine(cdiCanvas& canvas, double x0, double y0, double x1, double y1, cdiRgb colour)
{
    // One step per pixel of the longer axis, capped at 100000 so a huge coordinate cannot loop for
    // long. Points are rounded to the nearest pixel.
    const int steps = static_cast<int>(
        std::min(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))), 1e5));
    for (int s = 0; s <= steps; ++s) {
        const double t = steps == 0 ? 0.0 : static_cast<double>(s) / steps;
        canvas.Set(static_cast<int>(std::lround(x0 + (x1 - x0) * t)),
                   static_cast<int>(std::lround(y0 + (y1 - y0) * t)), colour);
    }
}

} // namespace

cdiRgb cdiProfilePlot::CurveColour(std::size_t index)
{
    static constexpr cdiRgb colours[] = {{214, 39, 40},   {31, 119, 180}, {44, 160, 44},
                                         {148, 103, 189}, {255, 127, 14}, {23, 190, 207}};
    // Six colours repeat by index modulo 6: curve 7 (index 6) takes the first again.
    return colours[index % (sizeof colours / sizeof colours[0])];
}

cdiProfilePlot::Frame cdiProfilePlot::DataFrame(const cdiFont& font, int width, int height)
{
    // One text line's height, used for the rows of labels above and below the data.
    const int line = font.Ascent(FontSize) + font.Descent(FontSize) + 2;
    Frame frame;
    // Room at the left for the numbers, at the bottom for numbers and the
    // axis' name, at the top for the unit and the legend.
    frame.left = Margin + font.Width("\u2212000.000", FontSize) + TickLength + 2;
    frame.top = Margin + 2 * line;
    // Width and height never fall below 1, so the scaling in Draw stays defined for tiny pictures.
    // For example, width 100 with left 70 leaves 100 - 70 - 8 - 4 = 18.
    frame.width = std::max(width - frame.left - Margin - 4, 1);
    frame.height = std::max(height - frame.top - Margin - 2 * line - TickLength, 1);
    return frame;
}

cdiCanvas cdiProfilePlot::Draw(const std::vector<cdiProfileCurve>& curves, bool inMm,
                               const std::string& unit, const cdiFont& font, int width, int height)
{
    cdiCanvas canvas(std::max(width, 1), std::max(height, 1), White);
    const Frame frame = DataFrame(font, width, height);
    const int ascent = font.Ascent(FontSize);
    const int line = ascent + font.Descent(FontSize) + 2;

    double xMax = 0.0;
    double yLo = 0.0;
    double yHi = 0.0;
    bool any = false;
    for (const cdiProfileCurve& curve : curves)
        for (const cdiProfileSample& s : curve.samples) {
            // Distances count even for NaN samples, so a curve running beyond the slice still
            // stretches the distance axis to its end.
            xMax = std::max(xMax, s.distance);
            if (!std::isfinite(s.value))
                continue;
            yLo = any ? std::min(yLo, s.value) : s.value;
            yHi = any ? std::max(yHi, s.value) : s.value;
            any = true;
        }
    // With no finite value at all, only the message is drawn, centred.
    if (!any) {
        const std::string text = "No values along the line";
        font.Draw(canvas, (width - font.Width(text, FontSize)) / 2, height / 2, text, FontSize,
                  Black);
        return canvas;
    }
    if (!(yHi > yLo)) {
        // A flat profile still gets an axis round its value.
        const double pad = std::max(std::fabs(yLo) * 0.1, 1.0);
        yLo -= pad;
        yHi += pad;
    }
    // A single sample at distance 0 would give xMax 0 and divide by zero in px.
    if (!(xMax > 0.0))
        xMax = 1.0;
    // px maps distance 0 to xMax onto the frame's first to last column. py is inverted, so larger
    // values sit higher.
    const auto px = [&](double d) { return frame.left + d / xMax * (frame.width - 1); };
    const auto py = [&](double v) {
        return frame.top + (yHi - v) / (yHi - yLo) * (frame.height - 1);
    };

    // Grid, ticks and numbers.
    double step = 0.0;
    const std::vector<double> yTicks =
        cdiTicks::Nice(yLo, yHi, std::max(frame.height / PixelsPerTick, 2), step);
    const cdiTickFormat yFormat =
        cdiTicks::Format(step, std::max(std::fabs(yLo), std::fabs(yHi)), unit);
    for (double v : yTicks) {
        const int y = static_cast<int>(std::lround(py(v)));
        canvas.Fill(frame.left, y, frame.width, 1, GridGrey);
        canvas.Fill(frame.left - TickLength, y, TickLength, 1, Black);
        const std::string label = cdiTicks::Label(v, yFormat);
        // Each label is right-aligned against its tick. The baseline at y + ascent/2 centres the
        // digits on the grid line.
        font.Draw(canvas, frame.left - TickLength - 2 - font.Width(label, FontSize), y + ascent / 2,
                  label, FontSize, Black);
    }
    const std::vector<double> xTicks =
        cdiTicks::Nice(0.0, xMax, std::max(frame.width / PixelsPerTick, 2), step);
    // step is reused, now filled by the distance axis's call to Nice.
    const cdiTickFormat xFormat = cdiTicks::Format(step, xMax, "");
    const int below = frame.top + frame.height;
    for (double d : xTicks) {
        const int x = static_cast<int>(std::lround(px(d)));
        canvas.Fill(x, frame.top, 1, frame.height, GridGrey);
        canvas.Fill(x, below, 1, TickLength, Black);
        const std::string label = cdiTicks::Label(d, xFormat);
        font.Draw(canvas, x - font.Width(label, FontSize) / 2, below + TickLength + ascent + 1,
                  label, FontSize, Black);
    }
    // The frame lies one pixel outside the data rectangle, so it does not cover curve points on
    // the rectangle's edges.
    canvas.Frame(frame.left - 1, frame.top - 1, frame.width + 2, frame.height + 2, Black);

    // The axes' names: the distance below, the values' unit above.
    const std::string xName = std::string("distance along the line (") + (inMm ? "mm" : "voxels") +
                              (xFormat.unit.empty() ? "" : ", " + xFormat.unit) + ")";
    // This row sits one text line below the distance axis's numbers.
    font.Draw(canvas, frame.left + (frame.width - font.Width(xName, FontSize)) / 2,
              below + TickLength + ascent + line + 1, xName, FontSize, Black);
    const std::string yName = yFormat.unit.empty() ? std::string("value") : yFormat.unit;
    font.Draw(canvas, Margin, Margin + ascent, yName, FontSize, Black);

    // The legend after the unit, one coloured name per curve.
    int x = Margin + font.Width(yName, FontSize) + 3 * Margin;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        // A curve without a name is shown by its pane number alone.
        const std::string name = curves[i].name.empty()
                                     ? "pane " + std::to_string(curves[i].pane)
                                     : curves[i].name + " (" + std::to_string(curves[i].pane) + ")";
        // A 14 x 3 swatch in the curve's colour, with the name starting 18 pixels after the
        // entry's start.
        canvas.Fill(x, Margin + ascent / 2, 14, 3, CurveColour(i));
        font.Draw(canvas, x + 18, Margin + ascent, name, FontSize, Black);
        x += 18 + font.Width(name, FontSize) + 2 * Margin;
    }

    // The curves last, over the grid.
    for (std::size_t i = 0; i < curves.size(); ++i) {
        // A finite sample is joined to the next one only when that one is finite too. A finite
        // sample between NaNs becomes a single pixel.
        const std::vector<cdiProfileSample>& samples = curves[i].samples;
        for (std::size_t s = 0; s < samples.size(); ++s) {
            if (!std::isfinite(samples[s].value))
                continue;
            const double x0 = px(samples[s].distance);
            const double y0 = py(samples[s].value);
            if (s + 1 < samples.size() && std::isfinite(samples[s + 1].value))
                DrawLine(canvas, x0, y0, px(samples[s + 1].distance), py(samples[s + 1].value),
                         CurveColour(i));
            else
                canvas.Set(static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0)),
                           CurveColour(i));
        }
    }
    return canvas;
}

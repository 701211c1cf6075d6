// Colour bars: a stripe drawn through the pane mapping, round numbers beside it, the unit above.
#include "cdiColourBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr cdiRgb Ink = {0, 0, 0};
// Numbers below this fraction of a step are zero: a tick computed as 3e-17 is 0.
constexpr double ZeroFraction = 1e-9;
// Pixels between the ticks and their numbers.
constexpr int LabelGap = 3;
// Half the height of a digit in DejaVu Sans (0.729 em), to centre numbers on their ticks.
constexpr double DigitHalfHeight = 0.365;

// Superscript digits and minus sign, for the power of ten in a unit line.
std::string Superscript(int exponent)
{
    static const char* const Digits[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                         "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    std::string text = exponent < 0 ? "\u207b" : "";
    const std::string digits = std::to_string(std::abs(exponent));
    for (char d : digits)
        text += Digits[d - '0'];
    return text;
}

} // namespace

double cdiColourScale::Bottom() const
{
    if (mapping == cdiPaneMapping::ZeroLevel)
        return -std::max(std::fabs(lo), std::fabs(hi));
    return lo;
}

double cdiColourScale::Top() const
{
    if (mapping == cdiPaneMapping::ZeroLevel)
        return std::max(std::fabs(lo), std::fabs(hi));
    return hi;
}

cdiPaneView cdiColourScale::View() const
{
    cdiPaneView view;
    view.mapping = mapping;
    view.clipLevel = clipLevel;
    view.fixedRange = true;
    view.rangeLo = lo;
    view.rangeHi = hi;
    return view;
}

namespace cdiTicks {

std::vector<double> Nice(double bottom, double top, int target, double& step)
{
    step = 0.0;
    if (!std::isfinite(bottom) || !std::isfinite(top))
        return {};
    if (!(top > bottom))
        return {bottom};
    target = std::max(target, 2);
    // The values k * step in the range, a value within a hair of zero taken as zero.
    auto ticks = [&](double candidate) {
        std::vector<double> values;
        const double slack = candidate * ZeroFraction;
        for (double k = std::ceil((bottom - slack) / candidate); k * candidate <= top + slack;
             k += 1.0)
            values.push_back(std::fabs(k * candidate) < slack ? 0.0 : k * candidate);
        return values;
    };
    // The smallest step of 1, 2 or 5 times a power of ten that gives at most
    // target + 1 values, but never fewer than two.
    double power = std::pow(10.0, std::floor(std::log10(top - bottom)) - 3.0);
    std::vector<double> previous;
    double previousStep = 0.0;
    for (int decade = 0; decade < 8; ++decade, power *= 10.0)
        for (double factor : {1.0, 2.0, 5.0}) {
            std::vector<double> values = ticks(factor * power);
            if (static_cast<int>(values.size()) <= target + 1) {
                if (values.size() < 2 && previous.size() >= 2) {
                    step = previousStep;
                    return previous;
                }
                step = factor * power;
                return values;
            }
            previous = std::move(values);
            previousStep = factor * power;
        }
    step = previousStep;
    return previous;
}

cdiTickFormat Format(double step, double largest, const std::string& unit)
{
    cdiTickFormat format;
    format.unit = unit;
    largest = std::fabs(largest);
    if (unit == "T" && largest > 0.0 && std::isfinite(largest)) {
        static const struct {
            double factor;
            const char* unit;
        } Prefixes[] = {{1.0, "T"}, {1e-3, "mT"}, {1e-6, "\u00b5T"}, {1e-9, "nT"}, {1e-12, "pT"}};
        for (const auto& prefix : Prefixes) {
            format.divisor = prefix.factor;
            format.unit = prefix.unit;
            if (largest >= prefix.factor * (1.0 - ZeroFraction))
                break;
        }
    } else if (largest > 0.0 && std::isfinite(largest) && (largest >= 1e4 || largest < 1e-2)) {
        const int exponent = static_cast<int>(std::floor(std::log10(largest) + ZeroFraction));
        format.divisor = std::pow(10.0, exponent);
        format.unit = "\u00d710" + Superscript(exponent) + (unit.empty() ? "" : " " + unit);
    }
    if (step > 0.0 && std::isfinite(step)) {
        const double scaled = step / format.divisor;
        format.decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(scaled) - 1e-9)));
        format.decimals = std::min(format.decimals, 12);
    }
    return format;
}

std::string Label(double value, const cdiTickFormat& format)
{
    double scaled = value / format.divisor;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", format.decimals, std::fabs(scaled));
    std::string label = text;
    // "-0.0" and the like are zero.
    if (label.find_first_not_of("0.") == std::string::npos)
        return label;
    return (scaled < 0.0 ? "\u2212" : "") + label;
}

} // namespace cdiTicks

cdiColourBar::cdiColourBar(const cdiColourScale& barScale, const std::string& unit,
                           const cdiFont& barFont, int barFontSize, int stripeHeight)
    : scale(barScale), font(barFont), fontSize(barFontSize), height(std::max(stripeHeight, 1))
{
    double step = 0.0;
    ticks = cdiTicks::Nice(scale.Bottom(), scale.Top(), std::clamp(height / PixelsPerTick, 2, 10),
                           step);
    double largest = 0.0;
    for (double tick : ticks)
        largest = std::max(largest, std::fabs(tick));
    format = cdiTicks::Format(step, largest, unit);
    for (double tick : ticks)
        labels.push_back(cdiTicks::Label(tick, format));
}

int cdiColourBar::Width() const
{
    int widest = 0;
    for (const std::string& label : labels)
        widest = std::max(widest, font.Width(label, fontSize));
    const int numbers = StripeWidth + TickLength + LabelGap + widest;
    return std::max(numbers, font.Width(format.unit, fontSize));
}

int cdiColourBar::HeadHeight() const
{
    return format.unit.empty() ? FootHeight()
                               : font.Ascent(fontSize) + font.Descent(fontSize) + FootHeight();
}

int cdiColourBar::FootHeight() const
{
    return (font.Ascent(fontSize) + 1) / 2 + 1;
}

double cdiColourBar::Row(double value) const
{
    const double top = scale.Top();
    const double bottom = scale.Bottom();
    if (!(top > bottom) || height < 2)
        return 0.0;
    return (top - value) / (top - bottom) * (height - 1);
}

void cdiColourBar::Draw(cdiCanvas& canvas, int left, int top) const
{
    // The stripe is a volume of one column whose rows run from the top value to
    // the bottom one, drawn as a pane draws it: its colours are the panes' own.
    cdiScalarDataset ramp(1, height, 1);
    const double high = scale.Top();
    const double low = scale.Bottom();
    for (int j = 0; j < height; ++j)
        ramp.SetValue(0, j, 0, height > 1 ? high - (high - low) * j / (height - 1) : high);
    const cdiPaneImage column = cdiPaneImage::Render(ramp, scale.View());
    for (int i = 0; i < StripeWidth; ++i)
        canvas.Place(column, left + i, top);
    canvas.Frame(left - 1, top - 1, StripeWidth + 2, height + 2, {96, 96, 96});

    if (!format.unit.empty())
        font.Draw(canvas, left, top - FootHeight() - font.Descent(fontSize), format.unit, fontSize,
                  Ink);
    for (std::size_t k = 0; k < ticks.size(); ++k) {
        const int row = top + static_cast<int>(std::lround(Row(ticks[k])));
        canvas.Fill(left + StripeWidth, row, TickLength, 1, Ink);
        // The digits' middle on the tick: digits stand about 0.73 em high.
        const int baseline = row + static_cast<int>(std::lround(DigitHalfHeight * fontSize));
        font.Draw(canvas, left + StripeWidth + TickLength + LabelGap, baseline, labels[k], fontSize,
                  Ink);
    }
}

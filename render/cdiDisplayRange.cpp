// Linked ranges by unit, window and level by dragging, typed range ends, and
// the mapping a volume starts with.
#include "cdiDisplayRange.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

bool cdiDisplayRange::Linked(const std::vector<cdiRangeSource>& panes, std::size_t k, double& lo,
                             double& hi)
{
    if (k >= panes.size() || !panes[k].available)
        return false;
    // The range starts from pane k's own ends. The loop below also meets k itself, which leaves
    // them unchanged.
    lo = panes[k].lo;
    hi = panes[k].hi;
    if (panes[k].unit.empty())
        return true;
    // For example, A (nT, −2…3), B (nT, −5…1) and C (unit empty) give A −5…3 and C its own range.
    for (const cdiRangeSource& pane : panes)
        if (pane.available && pane.unit == panes[k].unit) {
            lo = std::min(lo, pane.lo);
            hi = std::max(hi, pane.hi);
        }
    return true;
}

std::vector<std::size_t> cdiDisplayRange::LinkedWith(const std::vector<cdiRangeSource>& panes,
                                                     std::size_t k)
{
    std::vector<std::size_t> linked;
    if (k >= panes.size() || !panes[k].available)
        return linked;
    // Panes with an empty unit never join another pane, because the test requires pane k's unit to
    // be known.
    for (std::size_t j = 0; j < panes.size(); ++j)
        if (j == k ||
            (!panes[k].unit.empty() && panes[j].available && panes[j].unit == panes[k].unit))
            linked.push_back(j);
    return linked;
}

void cdiDisplayRange::Drag(double startLo, double startHi, int dx, int dy, double& lo, double& hi)
{
    // A drag that starts on a flat range still has a step to work with.
    const double range = startHi > startLo ? startHi - startLo : std::max(std::fabs(startLo), 1.0);
    const double step = range / 256.0;
    // For example, a start of 0…256 (step 1) with dx 10 and dy −4 gives width 266 and level 132,
    // so the result is −1…265. A negative dx narrows the window down to the floor.
    const double width = std::max((startHi - startLo) + dx * step, range * 1e-6);
    const double level = (startHi + startLo) / 2.0 - dy * step;
    lo = level - width / 2.0;
    hi = level + width / 2.0;
}

bool cdiDisplayRange::Parse(const std::string& text, double& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    // strtod skips leading blanks. The loop below skips trailing blanks and tabs, and anything
    // else left over rejects the text. "inf" and "nan" parse but fail the isfinite test.
    const double parsed = std::strtod(start, &end);
    if (end == start)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0' || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

cdiPaneMapping cdiDisplayRange::MappingFor(const cdiScalarDataset& volume)
{
    double lo = 0.0;
    double hi = 0.0;
    cdiPaneImage::VolumeRange(volume, lo, hi);
    // Only a range that lies strictly on both sides of zero is taken as signed. Data that merely
    // touches 0 at one end is drawn in grey.
    return lo < 0.0 && hi > 0.0 ? cdiPaneMapping::ZeroLevel : cdiPaneMapping::Grey;
}

// The viewer's shared view and its matching of panes by position or index.
#include "cdiViewerState.h"

#include <algorithm>
#include <cmath>

namespace {

// Returned for any index outside 1 to Panes, so callers read an unloaded pane of zero size instead
// of going outside the array.
const cdiViewerPane NoPane;

// Rounds halves upward, also below zero: 2.5 gives 3, -0.5 gives 0, -1.5 gives -1.
long long Nearest(double v)
{
    return static_cast<long long>(std::floor(v + 0.5));
}

} // namespace

const cdiViewerPane& cdiViewerState::Pane(int k) const
{
    return Valid(k) ? panes[k - 1] : NoPane;
}

void cdiViewerState::SetPane(int k, const cdiViewerPane& pane)
{
    if (!Valid(k))
        return;
    panes[k - 1] = pane;
}

void cdiViewerState::CentreOnPane(int k)
{
    if (!Valid(k))
        return;
    // An unloaded pane leaves centrePane at 0, so every pane then centres by index; integer
    // halving puts the middle of nx = 5 at 2 and of nx = 4 also at 2.
    centrePane = panes[k - 1].loaded ? k : 0;
    centreX = panes[k - 1].nx / 2;
    centreY = panes[k - 1].ny / 2;
    panX = 0;
    panY = 0;
}

// False when no pane is loaded, and false as soon as one loaded pane is not located, so a single
// unlocated file puts all panes on index matching.
bool cdiViewerState::ByPosition() const
{
    bool any = false;
    for (const cdiViewerPane& pane : panes) {
        if (!pane.loaded)
            continue;
        if (!pane.space.Located())
            return false;
        any = true;
    }
    return any;
}

bool cdiViewerState::Map(int from, double x, double y, int to, double& toX, double& toY) const
{
    if (!Valid(from) || !Valid(to))
        return false;
    // In these cases the point is copied without any bounds check, so a point outside pane to's
    // slice still maps.
    if (from == to || !ByPosition()) {
        toX = x;
        toY = y;
        return true;
    }
    // The point goes through mm at the shown slice; the depth that ToVoxel gives back is not used.
    double mm[3];
    panes[from - 1].space.ToMm(x, y, slice, mm);
    double z = 0.0;
    return panes[to - 1].space.ToVoxel(mm, toX, toY, z);
}

bool cdiViewerState::MapVoxel(int from, long long x, long long y, int to, long long& toX,
                              long long& toY) const
{
    double fx = 0.0;
    double fy = 0.0;
    if (!Map(from, static_cast<double>(x), static_cast<double>(y), to, fx, fy))
        return false;
    toX = Nearest(fx);
    toY = Nearest(fy);
    // Map has already checked that to is valid, so this index is in range; a mapped 3.5 rounds to
    // 4, which must still be below nx.
    const cdiViewerPane& target = panes[to - 1];
    return toX >= 0 && toY >= 0 && toX < target.nx && toY < target.ny;
}

void cdiViewerState::CentreIn(int k, int& x, int& y) const
{
    x = centreX;
    y = centreY;
    if (!Valid(k))
        return;
    const cdiViewerPane& pane = panes[k - 1];
    double fx = centreX;
    double fy = centreY;
    // Without a loaded centre pane, centreX and centreY are used as column and row in every pane;
    // pane k left unloaded keeps them as they are.
    if (Valid(centrePane) && panes[centrePane - 1].loaded)
        Map(centrePane, centreX, centreY, k, fx, fy);
    if (!pane.loaded)
        return;
    // Beyond the volume too: the geometry keeps such a centre where it falls.
    constexpr double Far = 1e9;
    // The clamp keeps a far-off mapped centre within the range of int before conversion.
    x = static_cast<int>(Nearest(std::clamp(fx, -Far, Far)));
    y = static_cast<int>(Nearest(std::clamp(fy, -Far, Far)));
}

void cdiViewerState::SetView(int factor, int pane, int x, int y, long long panAlongX,
                             long long panAlongY)
{
    zoomFactor = std::max(factor, 1);
    centrePane = Valid(pane) ? pane : 0;
    centreX = x;
    centreY = y;
    panX = panAlongX;
    panY = panAlongY;
}

void cdiViewerState::ZoomAbout(int k, long long x, long long y, int step)
{
    // A pane that is not valid or not loaded keeps the old centre but still changes the zoom and
    // resets the pan.
    if (Valid(k) && panes[k - 1].loaded) {
        const cdiViewerPane& pane = panes[k - 1];
        centrePane = k;
        // The centre is kept inside the slice: x = -3 becomes 0 and x = 700 in a 512-wide pane
        // becomes 511; the max with 0 guards a pane of zero width.
        centreX = static_cast<int>(std::clamp<long long>(x, 0, std::max(pane.nx - 1, 0)));
        centreY = static_cast<int>(std::clamp<long long>(y, 0, std::max(pane.ny - 1, 0)));
    }
    // Zooming out stops at factor 1.
    zoomFactor = step > 0 ? zoomFactor + 1 : std::max(zoomFactor - 1, 1);
    panX = 0;
    panY = 0;
}

void cdiViewerState::ResetZoom()
{
    zoomFactor = 1;
    panX = 0;
    panY = 0;
}

bool cdiViewerState::PanBy(long long dx, long long dy, const std::vector<cdiPaneGeometry>& loaded)
{
    // A zero move returns false without clamping the current pan into new limits.
    if (dx == 0 && dy == 0)
        return false;
    // The widest pans over the loaded panes: every pane keeps part of its slice in view.
    long long lowX = 0, highX = 0, lowY = 0, highY = 0;
    // The limits start at 0 and widen to the union over the geometries, so an empty list clamps
    // the pan to (0, 0).
    for (const cdiPaneGeometry& g : loaded) {
        long long lo = 0, hi = 0;
        g.PanLimitsX(lo, hi);
        lowX = std::min(lowX, lo);
        highX = std::max(highX, hi);
        g.PanLimitsY(lo, hi);
        lowY = std::min(lowY, lo);
        highY = std::max(highY, hi);
    }
    const long long oldX = panX;
    const long long oldY = panY;
    panX = std::clamp(panX + dx, lowX, highX);
    panY = std::clamp(panY + dy, lowY, highY);
    return panX != oldX || panY != oldY;
}

void cdiViewerState::SetPointer(int k, long long x, long long y)
{
    pointerPane = Valid(k) ? k : 0;
    pointerX = x;
    pointerY = y;
}

bool cdiViewerState::CrosshairIn(int k, long long& x, long long& y) const
{
    if (!Valid(pointerPane) || !Valid(k) || !panes[k - 1].loaded)
        return false;
    // The pointer's own pane gets the raw coordinates unchecked; every other pane needs a mapped
    // voxel inside its slice.
    if (k == pointerPane) {
        x = pointerX;
        y = pointerY;
        return true;
    }
    return MapVoxel(pointerPane, pointerX, pointerY, k, x, y);
}

void cdiViewerState::SetRegion(int k, const cdiVoxelRegion& chosen)
{
    regionPane = Valid(k) ? k : 0;
    region = chosen;
}

bool cdiViewerState::RegionIn(int k, cdiVoxelRegion& out) const
{
    if (!Valid(regionPane) || !Valid(k))
        return false;
    out = region;
    // In its own pane, or with index matching, the region is returned unchanged.
    if (k == regionPane || !ByPosition())
        return true;
    // The rectangle's corners, as pane k places them; the ellipse stays
    // inscribed in the rectangle they span.
    const double xs[2] = {region.left, region.right};
    const double ys[2] = {region.top, region.bottom};
    bool first = true;
    // All four corners are mapped; first makes the first corner set every edge, and any corner
    // that does not map makes the whole call fail.
    for (double x : xs)
        for (double y : ys) {
            double tx = 0.0;
            double ty = 0.0;
            if (!Map(regionPane, x, y, k, tx, ty))
                return false;
            out.left = first ? tx : std::min(out.left, tx);
            out.right = first ? tx : std::max(out.right, tx);
            out.top = first ? ty : std::min(out.top, ty);
            out.bottom = first ? ty : std::max(out.bottom, ty);
            first = false;
        }
    return true;
}

void cdiViewerState::SetLine(int k, const cdiVoxelLine& chosen)
{
    linePane = Valid(k) ? k : 0;
    line = chosen;
}

bool cdiViewerState::LineIn(int k, cdiVoxelLine& out) const
{
    if (!Valid(linePane) || !Valid(k))
        return false;
    out = line;
    // With index matching or the same pane, Map copies the endpoints as they are.
    return Map(linePane, line.x0, line.y0, k, out.x0, out.y0) &&
           Map(linePane, line.x1, line.y1, k, out.x1, out.y1);
}

bool cdiViewerState::FitFirst(int referenceSide) const
{
    // A 256 x 128 slice with a reference side of 256 does not call for fitting; a loaded 512 x 512
    // or 64 x 64 slice does.
    for (const cdiViewerPane& pane : panes)
        if (pane.loaded && std::max(pane.nx, pane.ny) != referenceSide)
            return true;
    return false;
}

// Where a pane's voxels go: fit to pane, zoom and their pixel <-> voxel mapping.
#include "cdiPaneGeometry.h"

#include <algorithm>

namespace {

// a / b rounded down, for b > 0.
long long FloorDiv(long long a, long long b)
{
    const long long q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// a / b rounded up, for b > 0.
long long CeilDiv(long long a, long long b)
{
    return -FloorDiv(-a, b);
}

} // namespace

cdiPaneGeometry::cdiPaneGeometry(int width, int height, int columns, int rows, bool fit,
                                 int zoomFactor, int zoomCentreX, int zoomCentreY,
                                 int referenceSide, long long panColumns, long long panRows)
    : paneWidth(std::max(width, 0)), paneHeight(std::max(height, 0)), nx(columns), ny(rows),
      factor(std::max(zoomFactor, 1)), centreX(zoomCentreX), centreY(zoomCentreY), panX(panColumns),
      panY(panRows)
{
    if (!fit && referenceSide > 0 && paneWidth > 0) {
        num = paneWidth;
        den = referenceSide;
    }
    if (fit && nx > 0 && ny > 0 && paneWidth > 0 && paneHeight > 0) {
        // The smaller of paneWidth / nx and paneHeight / ny, compared without division.
        if (static_cast<long long>(paneWidth) * ny <= static_cast<long long>(paneHeight) * nx) {
            num = paneWidth;
            den = nx;
        } else {
            num = paneHeight;
            den = ny;
        }
    }
    // The slice's size at zoom 1, in whole pixels (a pixel that shows part of
    // the last voxel counts), cut to the pane.
    const auto extent = [this](int voxels, int pane) {
        return static_cast<int>(std::min<long long>(CeilDiv(std::max(voxels, 0) * num, den), pane));
    };
    pictureWidth = extent(nx, paneWidth);
    pictureHeight = extent(ny, paneHeight);
}

double cdiPaneGeometry::Scale() const
{
    return static_cast<double>(num * factor) / static_cast<double>(den);
}

double cdiPaneGeometry::OffsetX() const
{
    return -static_cast<double>(num * centreX * (factor - 1)) / static_cast<double>(den) -
           static_cast<double>(panX);
}

double cdiPaneGeometry::OffsetY() const
{
    return -static_cast<double>(num * centreY * (factor - 1)) / static_cast<double>(den) -
           static_cast<double>(panY);
}

long long cdiPaneGeometry::Voxel(long long p, long long centre, long long pan) const
{
    return FloorDiv((p + pan) * den + num * centre * (factor - 1), num * factor);
}

long long cdiPaneGeometry::Pixel(long long v, long long centre, long long pan) const
{
    return CeilDiv(v * num * factor - num * centre * (factor - 1), den) - pan;
}

void cdiPaneGeometry::PanLimits(int voxels, int picture, long long centre, long long& lowest,
                                long long& highest) const
{
    // Without a pan, voxel 0 starts at pixel first and the slice ends before pixel end.
    const long long first = Pixel(0, centre, 0);
    const long long end = Pixel(std::max(voxels, 0), centre, 0);
    lowest = std::min(first, end - picture);
    highest = std::max(first, end - picture);
}

void cdiPaneGeometry::PanLimitsX(long long& lowest, long long& highest) const
{
    PanLimits(nx, pictureWidth, centreX, lowest, highest);
}

void cdiPaneGeometry::PanLimitsY(long long& lowest, long long& highest) const
{
    PanLimits(ny, pictureHeight, centreY, lowest, highest);
}

cdiPaneGeometry::Cut cdiPaneGeometry::Cropped() const
{
    Cut cut;
    if (pictureWidth <= 0 || pictureHeight <= 0 || nx <= 0 || ny <= 0)
        return cut;
    // An edge is cut when the slice reaches past it; a slice scaled down
    // skips voxels but is not cut.
    cut.left = PixelX(0) < 0;
    cut.right = PixelX(nx) > pictureWidth;
    cut.top = PixelY(0) < 0;
    cut.bottom = PixelY(ny) > pictureHeight;
    return cut;
}

bool cdiPaneGeometry::VoxelAt(long long px, long long py, long long& x, long long& y) const
{
    x = VoxelX(px);
    y = VoxelY(py);
    return px >= 0 && py >= 0 && px < pictureWidth && py < pictureHeight && x >= 0 && y >= 0 &&
           x < nx && y < ny;
}

long long cdiPaneGeometry::FieldX(long long p) const
{
    return FloorDiv(p * den, num * factor);
}

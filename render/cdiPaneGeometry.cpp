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
                                 int zoomFactor, int zoomCentreX, int zoomCentreY)
    : paneWidth(std::max(width, 0)), paneHeight(std::max(height, 0)), nx(columns), ny(rows),
      factor(std::max(zoomFactor, 1)), centreX(zoomCentreX), centreY(zoomCentreY)
{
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
    // The slice's size at zoom 1, in whole pixels, cut to the pane.
    const auto extent = [this](int voxels, int pane) {
        return static_cast<int>(std::min<long long>(std::max(voxels, 0) * num / den, pane));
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
    return -static_cast<double>(num * centreX * (factor - 1)) / static_cast<double>(den);
}

double cdiPaneGeometry::OffsetY() const
{
    return -static_cast<double>(num * centreY * (factor - 1)) / static_cast<double>(den);
}

long long cdiPaneGeometry::Voxel(long long p, long long centre) const
{
    return FloorDiv(p * den + num * centre * (factor - 1), num * factor);
}

long long cdiPaneGeometry::Pixel(long long v, long long centre) const
{
    return CeilDiv(v * num * factor - num * centre * (factor - 1), den);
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

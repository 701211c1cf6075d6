// Where a pane's voxels go: the scale and offset of a slice drawn into a pane,
// from the pane's size, the volume's size, Fit to pane and the zoom.
#pragma once

// Pixels per voxel is base x zoom, where base is 1, or with fit the largest
// ratio pane / volume that lets the whole slice into the pane (the same along
// both axes, so the aspect ratio is kept). The zoom keeps the centre voxel
// where it is at zoom 1 and widens every voxel by the zoom factor. All of it is
// done in whole numbers: pixel p shows voxel
//
//     floor((p * den + num * c * (f - 1)) / (num * f))
//
// for base = num / den, zoom factor f and centre voxel c, so that drawing and
// the pointer's readout always name the same voxel (nearest neighbour, no
// interpolation). With fit off this is the viewer's zoom as it always was.
//
// The picture takes the slice's place at zoom 1 (Nx x Ny pixels, or the fitted
// size), cut to the pane; zooming changes what it shows, not where it lies.
class cdiPaneGeometry {
  public:
    // paneWidth x paneHeight pixels, a volume of nx x ny voxels (a slice), fit
    // to pane or not, zoom factor (below 1 taken as 1) about voxel (centreX, centreY).
    cdiPaneGeometry(int paneWidth, int paneHeight, int nx, int ny, bool fit, int zoomFactor,
                    int centreX, int centreY);

    int PaneWidth() const { return paneWidth; }
    int PaneHeight() const { return paneHeight; }
    // Pixels of the pane that the picture covers, from its top-left corner.
    int PictureWidth() const { return pictureWidth; }
    int PictureHeight() const { return pictureHeight; }

    // Pixels per voxel, along both axes.
    double Scale() const;
    // Pane pixel position of the left (top) edge of voxel column (row) 0.
    double OffsetX() const;
    double OffsetY() const;

    // Voxel column (row) that pixel column (row) p of the pane shows; may lie
    // outside the volume.
    long long VoxelX(long long p) const { return Voxel(p, centreX); }
    long long VoxelY(long long p) const { return Voxel(p, centreY); }
    // The voxel under pane pixel (px, py): false when the pixel lies outside
    // the picture or shows no voxel of the volume.
    bool VoxelAt(long long px, long long py, long long& x, long long& y) const;
    // First pixel column (row) that shows voxel column (row) v; with fewer
    // than one pixel per voxel, the pixel that shows v or the next shown voxel.
    long long PixelX(long long v) const { return Pixel(v, centreX); }
    long long PixelY(long long v) const { return Pixel(v, centreY); }

    // Pixel p as a position in voxels from the pane's edge at this scale, not
    // counting the zoom's shift: the readout's "FOV" numbers.
    long long FieldX(long long p) const;
    long long FieldY(long long p) const { return FieldX(p); }

  private:
    long long Voxel(long long p, long long centre) const;
    long long Pixel(long long v, long long centre) const;

    int paneWidth;
    int paneHeight;
    int pictureWidth = 0;
    int pictureHeight = 0;
    int nx;
    int ny;
    long long num = 1; // base pixels per voxel = num / den
    long long den = 1;
    long long factor = 1;
    long long centreX = 0;
    long long centreY = 0;
};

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
//
// A reference side r > 0 scales a pane that does not fit by paneWidth / r (a
// window whose panes grew or shrank shows what an r-pixel pane shows, larger
// or smaller). A pan of (panX, panY) pane pixels shifts what the picture shows:
// pixel p shows what pixel p + pan showed without it.
class cdiPaneGeometry {
  public:
    // paneWidth x paneHeight pixels, a volume of nx x ny voxels (a slice), fit
    // to pane or not, zoom factor (below 1 taken as 1) about voxel (centreX, centreY).
    cdiPaneGeometry(int paneWidth, int paneHeight, int nx, int ny, bool fit, int zoomFactor,
                    int centreX, int centreY, int referenceSide = 0, long long panX = 0,
                    long long panY = 0);

    int PaneWidth() const { return paneWidth; }
    // The slice's columns and rows.
    int VoxelsX() const { return nx; }
    int VoxelsY() const { return ny; }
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
    long long VoxelX(long long p) const { return Voxel(p, centreX, panX); }
    long long VoxelY(long long p) const { return Voxel(p, centreY, panY); }
    // The voxel under pane pixel (px, py): false when the pixel lies outside
    // the picture or shows no voxel of the volume.
    bool VoxelAt(long long px, long long py, long long& x, long long& y) const;
    // First pixel column (row) that shows voxel column (row) v; with fewer
    // than one pixel per voxel, the pixel that shows v or the next shown voxel.
    long long PixelX(long long v) const { return Pixel(v, centreX, panX); }
    long long PixelY(long long v) const { return Pixel(v, centreY, panY); }

    // Pixel p as a position in voxels from the pane's edge at this scale, not
    // counting the zoom's shift: the readout's "FOV" numbers.
    long long FieldX(long long p) const;
    long long FieldY(long long p) const { return FieldX(p); }

    // The pans that keep the slice in view along x (y): from the one that puts
    // voxel 0 at the picture's first pixel to the one that puts the last
    // voxel's far edge at its last pixel (either order).
    void PanLimitsX(long long& lowest, long long& highest) const;
    void PanLimitsY(long long& lowest, long long& highest) const;

    // Which edges of the slice the picture cuts off: the slice reaches past
    // the picture there (a slice scaled down to fit skips voxels but is whole).
    struct Cut {
        bool left = false, right = false, top = false, bottom = false;
        bool Any() const { return left || right || top || bottom; }
    };
    Cut Cropped() const;

  private:
    long long Voxel(long long p, long long centre, long long pan) const;
    long long Pixel(long long v, long long centre, long long pan) const;
    void PanLimits(int voxels, int picture, long long centre, long long& lowest,
                   long long& highest) const;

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
    long long panX = 0;
    long long panY = 0;
};

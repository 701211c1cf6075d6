// What the viewer draws over its panes: the crosshair, a region's outline and
// the marks of a pane that does not show its whole slice. Drawn into the
// composed picture by the paint, so nothing is ever left on screen between
// repaints and nothing reaches outside a pane.
#pragma once

#include "cdiImageArea.h"
#include "cdiPaneGeometry.h"
#include "cdiRegionStats.h"
#include "cdiViewerState.h"

// One pane in the composed picture: where it lies and how it maps voxels.
struct cdiPaneOverlayPane {
    int left = 0;
    int top = 0;
    cdiPaneGeometry geometry{0, 0, 0, 0, false, 1, 0, 0};
};

class cdiPaneOverlay {
  public:
    static constexpr cdiRgb CrosshairColour{0, 204, 0};
    static constexpr cdiRgb RegionColour{255, 200, 0};
    static constexpr cdiRgb CropColour{255, 128, 0};
    static constexpr cdiRgb LineColour{0, 200, 255};
    // Width of the band that marks a cut edge, and its dashes.
    static constexpr int CropMarkWidth = 3;
    static constexpr int CropDash = 8;

    // The pane pixel at the middle of voxel (x, y) as the pane shows it; false
    // when the pane's picture does not show that voxel.
    static bool VoxelCentre(const cdiPaneGeometry& geometry, long long x, long long y, int& px,
                            int& py);

    // A crosshair through pane pixel (px, py): one row and one column across
    // the pane's picture, and nothing outside it.
    static void Crosshair(cdiImageArea& area, const cdiPaneOverlayPane& pane, int px, int py);
    // The crosshair at voxel (x, y) of the pane; nothing when it is not shown.
    static void CrosshairAtVoxel(cdiImageArea& area, const cdiPaneOverlayPane& pane, long long x,
                                 long long y);
    // The outline of the voxels x0 ... x1, y0 ... y1 (in any order), where the
    // pane shows them.
    static void Region(cdiImageArea& area, const cdiPaneOverlayPane& pane, long long x0,
                       long long y0, long long x1, long long y1);
    // The outline of the region's voxels as the pane shows them: every pixel
    // of a voxel of the region that borders a pixel of a voxel outside it, so
    // the outline encloses exactly the voxels the statistics count.
    static void RegionOutline(cdiImageArea& area, const cdiPaneOverlayPane& pane,
                              const cdiVoxelRegion& region);
    // A straight line between two points of the slice (voxel centres at whole
    // numbers), within the pane's picture.
    static void Line(cdiImageArea& area, const cdiPaneOverlayPane& pane, const cdiVoxelLine& line);
    // Dashed bands along every edge where the pane cuts its slice off.
    static void CropMarks(cdiImageArea& area, const cdiPaneOverlayPane& pane);

  private:
    static cdiImageArea::Clip PictureOf(const cdiPaneOverlayPane& pane);
};

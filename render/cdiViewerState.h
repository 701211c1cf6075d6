// The viewer's state without its window: the six panes' records and what they
// share (zoom, pan, crosshair, region, profile line), matched from pane to
// pane by position in mm when the files say where their voxels lie.
#pragma once

#include <vector>

#include "cdiPaneGeometry.h"
#include "cdiPaneSpace.h"
#include "cdiRegionStats.h"

// What the state knows of one pane's volume.
struct cdiViewerPane {
    bool loaded = false;
    int nx = 0;
    int ny = 0;
    int nz = 0;
    cdiPaneSpace space;
};

// A straight line over a slice, in one pane's voxel coordinates (voxel
// centres at whole numbers).
struct cdiVoxelLine {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};

class cdiViewerState {
  public:
    static constexpr int Panes = 6;

    // Panes count from 1.
    const cdiViewerPane& Pane(int k) const;
    // What pane k holds now.
    void SetPane(int k, const cdiViewerPane& pane);
    // After a load into pane k: the zoom centred on its middle, the pan reset.
    void CentreOnPane(int k);
    // The slice shown, used when positions are converted.
    void SetSlice(int z) { slice = z; }
    int Slice() const { return slice; }

    // Panes are matched by position when every loaded pane is located,
    // otherwise by voxel index.
    bool ByPosition() const;
    // Pane from's point (x, y) of the shown slice, as a point of pane to.
    // False when either pane is out of range, or a position has no voxel.
    bool Map(int from, double x, double y, int to, double& toX, double& toY) const;
    // The voxel of pane to nearest to voxel (x, y) of pane from; false when it
    // lies outside pane to's slice.
    bool MapVoxel(int from, long long x, long long y, int to, long long& toX, long long& toY) const;

    // Zoom: the factor (1 or more), the centre as a voxel of the pane it was
    // chosen in, and the pan in pane pixels (cdiPaneGeometry).
    int ZoomFactor() const { return zoomFactor; }
    long long PanX() const { return panX; }
    long long PanY() const { return panY; }
    // The zoom's centre voxel in pane k (the same place in mm, or the same
    // column and row), wherever it falls.
    void CentreIn(int k, int& x, int& y) const;
    // The centre as it was set: in pane CentrePane() (0: each pane's middle).
    int CentrePane() const { return centrePane; }
    int CentreX() const { return centreX; }
    int CentreY() const { return centreY; }
    // Sets the view as other code holds it (a pane of 0 centres every pane on
    // voxel (x, y) by index).
    void SetView(int factor, int pane, int x, int y, long long panAlongX, long long panAlongY);
    // One zoom step in (+1) or out (-1) about voxel (x, y) of pane k; pane 0
    // keeps the centre. Every zoom step resets the pan.
    void ZoomAbout(int k, long long x, long long y, int step);
    void ResetZoom();
    // Moves the pan by (dx, dy) pane pixels, kept to the widest pans over the
    // given geometries (one per loaded pane) that leave part of the slice in
    // view. True when it changed.
    bool PanBy(long long dx, long long dy, const std::vector<cdiPaneGeometry>& loaded);

    // The pointer over voxel (x, y) of pane k, or none (k = 0).
    void SetPointer(int k, long long x, long long y);
    int PointerPane() const { return pointerPane; }
    // Where pane k draws the crosshair: the pointer's voxel, in pane k's voxels.
    bool CrosshairIn(int k, long long& x, long long& y) const;

    // The region, in the voxels of the pane it was drawn in; none: pane 0.
    void SetRegion(int k, const cdiVoxelRegion& region);
    void ClearRegion() { regionPane = 0; }
    int RegionPane() const { return regionPane; }
    // The region as pane k holds it: the same place in mm (a bounding
    // rectangle when the panes are turned against each other), or the same
    // indices. False without a region.
    bool RegionIn(int k, cdiVoxelRegion& region) const;

    // The profile line, in the voxels of the pane it was drawn in; none: pane 0.
    void SetLine(int k, const cdiVoxelLine& line);
    void ClearLine() { linePane = 0; }
    int LinePane() const { return linePane; }
    bool LineIn(int k, cdiVoxelLine& line) const;

    // Whether the first view of these panes should fit each slice to its
    // pane: some loaded slice would not fill its pane at the usual scale (a
    // reference-side pane shows referenceSide voxels across), so that it would
    // show only part of the slice or a small picture in a corner.
    bool FitFirst(int referenceSide) const;

  private:
    bool Valid(int k) const { return k >= 1 && k <= Panes; }

    cdiViewerPane panes[Panes];
    int slice = 0;
    int zoomFactor = 1;
    int centrePane = 0;
    int centreX = 0;
    int centreY = 0;
    long long panX = 0;
    long long panY = 0;
    int pointerPane = 0;
    long long pointerX = 0;
    long long pointerY = 0;
    int regionPane = 0;
    cdiVoxelRegion region;
    int linePane = 0;
    cdiVoxelLine line;
};

// What the viewer's panels ask of the window that holds them, handed over when
// the window builds them.
#pragma once

#include <functional>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "cdiImageArea.h"
#include "cdiPaneGeometry.h"
#include "cdiPaneSpace.h"

struct cdivPanelHooks {
    // Repaint of the whole window, or of a rectangle of its client area.
    std::function<void()> requestRepaint;
    std::function<void(const wxRect&)> requestRepaintRect;
    // The image area as a repaint draws it, width x height pixels.
    std::function<cdiImageArea(int width, int height)> composeImageArea;
    // Columns and rows of pane k's volume; 0 x 0 while the pane holds none.
    std::function<wxSize(int k)> paneVolumeSize;
    // Where pane k's voxels are drawn (fit to pane, zoom, pan); without it, one
    // pixel per voxel under the zoom.
    std::function<cdiPaneGeometry(int k)> paneGeometry;
    // Steps the shown slice by delta (wheel, Page Up and Down).
    std::function<void(int delta)> stepSlice;
    // The pointer is over voxel column x, row y of pane k's shown slice.
    std::function<void(int k, long long x, long long y)> pointerAt;
    // A setting kept between sessions changed.
    std::function<void()> settingsChanged;
    // Pane k's display range as drawn now; false when the pane shows nothing.
    std::function<bool(int k, double& lo, double& hi)> paneRange;
    // Sets pane k's display range (window and level dragged, or typed).
    std::function<void(int k, double lo, double hi)> setPaneRange;
    // Pane k's clip slider moved; true when the window gave it to linked
    // panes too and repaints them all.
    std::function<bool(int k)> clipChanged;
    // Asks the user for pane k's range (a click on its colour bar).
    std::function<void(int k)> askPaneRange;
    // Where pane k's voxels lie in mm; none: matched by index.
    std::function<cdiPaneSpace(int k)> paneSpace;
    // The slice the panes show.
    std::function<int()> shownSlice;
    // A profile line was dragged in pane k (the panel's ViewState() has it).
    std::function<void(int k)> lineChosen;
    // A region of voxels x0 ... x1, y0 ... y1 was dragged in pane k.
    std::function<void(int k, long long x0, long long y0, long long x1, long long y1)> regionChosen;
};

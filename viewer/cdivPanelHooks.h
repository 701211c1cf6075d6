// What the viewer's panels ask of the window that holds them, handed over when
// the window builds them.
#pragma once

#include <functional>

#include <wx/gdicmn.h>

#include "cdiImageArea.h"
#include "cdiPaneGeometry.h"

struct cdivPanelHooks {
    // Repaint of the whole window, or of a rectangle of its client area.
    std::function<void()> requestRepaint;
    std::function<void(const wxRect&)> requestRepaintRect;
    // The image area as a repaint draws it, width x height pixels.
    std::function<cdiImageArea(int width, int height)> composeImageArea;
    // Columns and rows of pane k's volume; 0 x 0 while the pane holds none.
    std::function<wxSize(int k)> paneVolumeSize;
    // Where pane k's voxels are drawn (fit to pane, zoom); without it, one pixel
    // per voxel under the zoom.
    std::function<cdiPaneGeometry(int k)> paneGeometry;
    // Steps the shown slice by delta (wheel, Page Up and Down).
    std::function<void(int delta)> stepSlice;
    // The pointer is over voxel column x, row y of pane k's shown slice.
    std::function<void(int k, long long x, long long y)> pointerAt;
    // A setting kept between sessions changed (a Zero Level box).
    std::function<void()> settingsChanged;
};

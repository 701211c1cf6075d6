// Values along a line over a slice, for the viewer's profile plot and its text.
#pragma once

#include <string>
#include <vector>

#include "cdiPaneSpace.h"
#include "cdiScalarDataset.h"
#include "cdiViewerState.h"

struct cdiProfileSample {
    double distance = 0.0; // from the line's start, in mm (located) or in voxels
    double value = 0.0;    // NaN where the line leaves the slice
};

// One pane's values along the line.
struct cdiProfileCurve {
    int pane = 0;
    std::string name;
    std::string unit;
    std::vector<cdiProfileSample> samples;
};

// Slice z of the volume along the line (in its voxels): one sample per voxel
// step along the line's longer axis, each the value of the nearest voxel (as
// the pane draws it), NaN beyond the slice. Distances are in mm when space is
// located, otherwise in voxels.
std::vector<cdiProfileSample> cdiSampleProfile(const cdiScalarDataset& volume, int z,
                                               const cdiVoxelLine& line, const cdiPaneSpace& space);

// The curves as text to copy: a heading line, then one line per sample,
// "pane, file, distance, value, unit" separated by tabs, numbers with 6
// significant digits, "nan" where the line leaves a slice.
std::string cdiProfileText(const std::vector<cdiProfileCurve>& curves, bool inMm);

// Numbers from a region of a slice: voxel count, mean, standard deviation,
// minimum and maximum, for the viewer's region statistics.
#pragma once

#include <string>
#include <vector>

#include "cdiScalarDataset.h"

// A region of a slice in one pane's voxel coordinates, where voxel centres lie
// at whole numbers: the rectangle from (left, top) to (right, bottom), or the
// ellipse inscribed in it. A voxel belongs to it when its centre does, so the
// region drawn and the region counted are one set of voxels.
struct cdiVoxelRegion {
    enum class Shape { Rectangle, Ellipse };
    Shape shape = Shape::Rectangle;
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    // The voxels x0 ... x1, y0 ... y1 (either order, both ends included), or
    // the ellipse inscribed in their outer edges.
    static cdiVoxelRegion OfVoxels(long long x0, long long y0, long long x1, long long y1,
                                   Shape shape = Shape::Rectangle);
    bool Contains(long long x, long long y) const;
    // The voxel columns (rows) that can hold a voxel of the region; first > last when none.
    long long FirstX() const;
    long long LastX() const;
    long long FirstY() const;
    long long LastY() const;
};

struct cdiRegionStats {
    // Voxels of the region that hold a number (NaN voxels are left out).
    long long voxels = 0;
    double mean = 0.0;
    // The sample standard deviation (divided by voxels - 1); 0 for one voxel.
    double sd = 0.0;
    double min = 0.0;
    double max = 0.0;

    // The voxels x0 ... x1, y0 ... y1 (either order, both ends included) of
    // slice z, cut to the volume; a circle: those whose centre lies within the
    // ellipse inscribed in that rectangle. No voxels when nothing is left.
    using Shape = cdiVoxelRegion::Shape;
    static cdiRegionStats Of(const cdiScalarDataset& volume, int z, long long x0, long long y0,
                             long long x1, long long y1, Shape shape = Shape::Rectangle);
    // The voxels of the region in slice z, cut to the volume.
    static cdiRegionStats Of(const cdiScalarDataset& volume, int z, const cdiVoxelRegion& region);
};

// One row of the table: a pane's name, its unit and its numbers.
struct cdiRegionRow {
    int pane = 0;
    std::string name;
    std::string unit;
    cdiRegionStats stats;
};

// The table as text to show and to copy into a spreadsheet: a heading line,
// then one line per row, fields separated by tabs, numbers with 6 significant
// digits; a row without voxels says so.
std::string cdiRegionTable(const std::vector<cdiRegionRow>& rows);

// Tab-separated lines with every column padded by spaces to its widest field
// (widths counted in UTF-8 characters), for a fixed-width display.
std::string cdiAlignColumns(const std::string& table);

// The readout line of the voxel under the pointer.
#include "cdiVoxelReadout.h"

#include <cstdio>

// Builds one readout line; a null affine leaves out the millimetre part.
std::string cdiVoxelReadout(int k, long long x, long long y, int z, double value,
                            const std::string& unit, const double (*affine)[4])
{
    // snprintf cuts any longer text short rather than writing past the buffer.
    char text[256];
    std::snprintf(text, sizeof text, "Image %d  x %lld  y %lld  z %d (from 0):  %.6g", k, x, y, z,
                  value);
    std::string line = text;
    if (!unit.empty())
        line += " " + unit;
    if (affine) {
        double mm[3];
        // Each mm coordinate is one row of the 3×4 affine applied to (x, y, z, 1), e.g. row (2, 0,
        // 0, −10) with x 3 gives −4 mm.
        for (int row = 0; row < 3; ++row)
            mm[row] = affine[row][0] * static_cast<double>(x) +
                      affine[row][1] * static_cast<double>(y) + affine[row][2] * z + affine[row][3];
        std::snprintf(text, sizeof text, "  at (%.4g, %.4g, %.4g) mm", mm[0], mm[1], mm[2]);
        line += text;
    }
    return line;
}

// The sizes of the volumes a run wrote, read from the parameter file beside them.
#pragma once

#include <string>
#include <vector>

struct cdiRunSizes {
    int nx = 0;
    int ny = 0;
    int nz = 0;
    // The field of view along x and y and the slice thickness, as the file
    // gives them (B_FOV, B_slice_thickness); 0 when it does not.
    double fov = 0.0;
    double sliceThickness = 0.0;
    // The parameter file they came from.
    std::string parameterFile;
};

// Looks in folder for .cdi files (in name order) and takes B_Nx, B_Ny and B_Nz
// (and the field of view) from the first whose three sizes are positive.
// False when there is none.
bool cdiFindRunSizes(const std::string& folder, cdiRunSizes& sizes);

// The files of a run in folder that the viewer opens after it, in pane order:
// Jz.dat, the cycle-1 magnitudes of Bx and By, their masks, then the first
// of sigmaJz.dat, magBzc1.dat and Jz_true.dat; only those that exist, at most six.
// After a run of three orientations (Jx.dat, Jy.dat and Jz.dat there): Jmag.dat,
// Jx.dat, Jy.dat, Jz.dat, divJ.dat, then the first of sigmadivJ.dat and magBxc1.dat.
// After a run of Bz alone (Jx_projected.dat and Jy_projected.dat there): fieldBz.dat,
// Jmag_projected.dat, Jx_projected.dat, Jy_projected.dat, Jmag_inplane.dat, magBzc1.dat.
std::vector<std::string> cdiRunViewerFiles(const std::string& folder);

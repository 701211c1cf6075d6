// The sizes of the volumes a run wrote, read from the parameter file beside them.
#pragma once

#include <string>

struct cdiRunSizes {
    int nx = 0;
    int ny = 0;
    int nz = 0;
    // The parameter file they came from.
    std::string parameterFile;
};

// Looks in folder for .cdi files (in name order) and takes B_Nx, B_Ny and B_Nz
// from the first whose three sizes are positive. False when there is none.
bool cdiFindRunSizes(const std::string& folder, cdiRunSizes& sizes);

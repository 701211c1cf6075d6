// What the viewer does with a file it is asked to load: the checks, the messages
// and the volume, without any window.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cdiScalarDataset.h"

// A load as the user asked for it.
struct cdiLoadRequest {
    // The name the file is opened by, and its extension without the dot.
    std::string fileName;
    std::string extension;
    // The texts of the Nx, Ny and Nz fields; only a raw (.dat) load reads them.
    std::string nxText;
    std::string nyText;
    std::string nzText;
};

struct cdiLoadOutcome {
    enum class Decision {
        Refused,    // nothing is loaded and nothing changes
        Loaded,     // volume holds the file's values
        OpenFailed, // a raw file that cannot be opened: volume is all zeros
    };
    Decision decision = Decision::Refused;
    // Error boxes to show, in order.
    std::vector<std::string> errors;
    // Lines also written to the standard output.
    std::vector<std::string> consoleLines;
    // What a load that went ahead should still tell (e.g. a raw file holding
    // more values than the sizes take).
    std::vector<std::string> warnings;
    bool vtk = false;
    bool nifti = false; // .nii or .nii.gz: sizes from the header, read by the file's name
    int nx = 0;
    int ny = 0;
    int nz = 0;
    // For a NIfTI file with a qform or sform: voxel (i, j, k) lies at
    // affine * (i, j, k, 1) mm.
    // Why the file could not be opened, for the error box.
    std::string openError;
    bool hasAffine = false;
    double affine[3][4] = {};
    cdiScalarDataset volume;
};

// The checks that come before a pane is chosen: the extension (exactly "dat" or
// "vtk", or a name ending in .nii or .nii.gz) and, for a raw load, the typed
// sizes. Refused, or Loaded with vtk or nifti and (for raw) the sizes set and no
// volume read yet.
cdiLoadOutcome cdiCheckLoad(const cdiLoadRequest& request);

// Reads the file of a checked load from in (null: the file cannot be opened),
// a stream of fileBytes bytes positioned at its start. The sizes of a VTK file
// come from its DIMENSIONS line. A NIfTI file is read by its name (in only says
// that it can be opened), with the sizes of its header. A file holding fewer values than the sizes
// ask for, or a volume that would not fit in memory, is refused before anything is allocated.
void cdiReadLoad(const cdiLoadRequest& request, cdiLoadOutcome& outcome, std::istream* in,
                 long long fileBytes);

// Both steps, reading the file by its name.
cdiLoadOutcome cdiLoadVolumeFile(const cdiLoadRequest& request);

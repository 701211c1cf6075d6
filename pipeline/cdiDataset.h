// The keys of one measured field component (Bx, By or Bz), read once from the parameters.
#pragma once

#include <string>
#include <vector>

#include "cdiIsmrmrdFile.h"

class cdiVariables;

// Everything the stages need to know about one dataset, decided once from the
// parameter file, so that no stage compares dataset names. Only the cycle-1 keys
// count; they serve both phase cycles.
struct cdiDataset {
    enum class Id { Bx, By, Bz };
    Id id = Id::Bx;
    std::string name;    // "Bx", "By", "Bz": file names and log texts
    std::string rawFile; // the X1_filename key
    // Orientation: By acquired coronal with frequency si is turned a quarter turn;
    // Bx coronal/si and Bz axial/rl are reported as needing no rotation.
    bool quarterTurn = false;
    bool noRotationLine = false;
    double translate[3] = {0.0, 0.0, 0.0};
    // Bx and By: the masks of both cycles are combined, and magnitude, phase and
    // mask files are written; Bx also writes the first magnitude as a VTK file.
    // Bz is reconstructed and then dropped.
    bool keepsResults = true;
    bool writesVTK = false;
    // The X1_ismrmrd_group key, or "dataset" when it is not given. The run plan finds
    // out whether the raw file is ISMRMRD (by its content) and what it holds.
    std::string ismrmrdGroup = cdiIsmrmrdFile::DefaultGroup;
    bool ismrmrd = false;
    cdiIsmrmrdSurvey survey;

    // Log texts, exactly as the run has always written them.
    std::string ReadingLine() const;
    std::string CountLine(long long count) const;
    std::string TransformLine(int cycle) const;
    std::string MaskLine(int cycle) const;
    // The mask line of Bz's second cycle is written at every message level.
    bool MaskLineAlways(int cycle) const { return id == Id::Bz && cycle == 2; }
    // k-space files: kspcBxr1.dat, kspcBxi1.dat, ...
    std::string KSpaceFile(char part, int cycle) const;
};

// The datasets of a run in the order the stages take them: Bx, By, and Bz when
// dimensions is 3.
std::vector<cdiDataset> cdiDatasetsOf(const cdiVariables& vars);

// What a run will do, worked out from the parameters before any file is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdiDataset.h"

class cdiVariables;

// The checks, sizes, header size, memory estimate and datasets of a run.
struct cdiRunPlan {
    int nx = 0, ny = 0, nz = 0;
    // Voxel spacing of every volume: B_FOV / B_Nx, B_FOV_y (or B_FOV) / B_Ny,
    // B_slice_thickness.
    double dx = 1.0, dy = 1.0, dz = 1.0;
    // Header size of the raw files: raw_header_size when it is 0 or more, otherwise
    // chosen by mri_platform_version; -1 when that version is unknown (the raw
    // reader then keeps its default).
    int headerSize = -1;
    bool headerSizeUnknown = false;
    // Why a run with these parameters cannot give a true result, one line each
    // (without "ERROR: "); empty when it can.
    std::vector<std::string> problems;
    // Bytes the run needs at its peak.
    std::uint64_t peakBytes = 0;
    bool acquires = false; // process01: the raw files are read
    // The run also writes the standard deviations of the field maps and of Jz
    // (sigmaBx.dat, sigmaBy.dat, sigmaJz.dat).
    bool noiseMaps = false;
    // The working folder as the run began: every file of the run is taken from it,
    // even if the process's working folder changes meanwhile (a viewer's Open
    // while a run goes on another thread). Empty: names stay relative.
    std::string folder;
    std::vector<cdiDataset> datasets;
    // The encoding counter of ISMRMRD raw files that carries the phase cycles.
    cdiCycleIndex ismrmrdCycles = cdiCycleIndex::Set;

    // With niftiCopies the estimate counts the queue of NIfTI copies too.
    static cdiRunPlan Make(const cdiVariables& vars, bool noiseMaps = false,
                           bool niftiCopies = false);

    // The names of the files a run with these parameters writes in its folder: its
    // volume files and, with niftiCopies, their NIfTI copies (.nii.gz, or .nii when not
    // niftiCompressed), sidecars and the folder's dataset description.
    static std::vector<std::string> OutputNames(const cdiVariables& vars, bool noiseMaps,
                                                bool niftiCopies, bool niftiCompressed = true);
    // Why the run cannot write the files named (relative to its folder), one line
    // each (without "ERROR: "): a name taken by a named pipe, a socket or a device,
    // which cannot be replaced and whose opening may wait for ever. Looked up when
    // called; a folder in a file's place is left to fail the write that meets it.
    std::vector<std::string> OutputProblems(const std::vector<std::string>& names) const;

    // The steps a run takes, for its progress: per dataset one read of the raw
    // file (when acquiring) and two transforms; per kept dataset one write of its
    // images, two unwrappings, a phase difference and a derivative; then Jz and
    // its file. The noise maps add one step per kept dataset and one for Jz.
    int Steps() const;
    std::string Sizes() const;
    // A file name of the run (relative, or absolute) as a path in the run's folder.
    std::string In(const std::string& name) const;
};

// What a run will do, worked out from the parameters before any file is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdiBzCurrent.h"
#include "cdiConductivityKeys.h"
#include "cdiDataset.h"

class cdiVariables;

// What the plan finds before a run: a problem stops it, a warning lets it go on
// perhaps not as meant, a note says how a value is taken. `cdi process` logs problems
// and warnings and `cdi check` prints all three; notes stay out of the run's log, so
// that the logs of runs stay as they have always read.
struct cdiFinding {
    enum class Kind { Problem, Warning, Note };
    Kind kind = Kind::Problem;
    // One sentence: the run logs it after "ERROR: " (a problem) or "WARNING: ".
    std::string text;
    // The run log's own lines for it instead, where stored logs have always read so.
    std::vector<std::string> logLines;
};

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
    // Everything found about the parameters and the input files before the run, in
    // the order found: why it cannot give a true result (problems) and what it would
    // do perhaps not as meant (warnings). The memory at hand and the outputs' places
    // are looked at when the run starts (cdiMemory, OutputProblems), not here.
    std::vector<cdiFinding> findings;
    // Bytes the run needs at its peak; an estimate worth checking only when the sizes
    // are usable (B_Nx, B_Ny, B_Nz without a problem).
    std::uint64_t peakBytes = 0;
    bool sizesUsable = false;
    bool acquires = false; // process01: the raw files are read
    // The run also writes the standard deviations of the field maps and of Jz
    // (sigmaBx.dat, sigmaBy.dat, sigmaJz.dat).
    bool noiseMaps = false;
    // The working folder as the run began: every file of the run is taken from it,
    // even if the process's working folder changes meanwhile (a viewer's Open
    // while a run goes on another thread). Empty: names stay relative.
    std::string folder;
    std::vector<cdiDataset> datasets;
    // bz_only: the run measures Bz alone and forms the current from it; its keys as read.
    bool bzOnly = false;
    cdiBzCurrent::Keys bz;
    // A Bz-only run with injection2_filename: the second injection's keys and its Bz
    // dataset (named Bz2, its raw file the second injection's), for the conductivity.
    cdiConductivityKeys::Keys conductivity;
    cdiDataset injection2;
    // The encoding counter of ISMRMRD raw files that carries the phase cycles.
    cdiCycleIndex ismrmrdCycles = cdiCycleIndex::Set;

    // Volumes the run's queue of finished files holds at most (NIfTI copies waiting
    // for a worker), and the threads that make NIfTI copies; the estimate counts them.
    static constexpr int QueueHeldVolumes = 1;
    static int NiftiWorkers();

    // The plan of a run of vars (cdiRunPlanMake.cpp, which alone asks the inputs'
    // sources). With niftiCopies the estimate counts the queue of NIfTI copies too. The
    // input files are looked up in folder (empty: the current one), which the plan keeps.
    static cdiRunPlan Make(const cdiVariables& vars, bool noiseMaps = false,
                           bool niftiCopies = false, const std::string& folder = std::string());

    // The texts of the problems among the findings; empty when the run can go.
    std::vector<std::string> Problems() const;
    void AddProblem(const std::string& text);
    void AddWarning(const std::string& text);
    void AddNote(const std::string& text);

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

// A run of the pipeline that leaves its record: the log passed on unchanged, the NIfTI
// copies of the outputs when asked, and run.json in the run's folder.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cdiNoise.h"
#include "cdiRunFiles.h"

class cdiRunControl;

// What a recorded run does besides the pipeline's own steps.
struct cdiRecordedRunOptions {
    bool nifti = false;          // NIfTI copies and sidecars of the .dat outputs
    bool niftiCompressed = true; // the copies as NAME.nii.gz, otherwise NAME.nii
    bool noiseMaps = false;      // the noise maps sigmaBx, sigmaBy, sigmaJz
    bool waitForFolder = true;   // wait for another run in the folder, or stop at once
    cdiLengthUnit unit = cdiLengthUnit::Metre; // of B_FOV and B_slice_thickness
};

// How a recorded run went.
struct cdiRecordedRunResult {
    bool completed = false;  // the run ended with "Process completed."
    bool recorded = false;   // run.json was written
    std::string recordError; // why run.json was not written (one line), when the run
                             // stopped: a completed run always has its record
    std::string folder;      // the run's folder, absolute
    // The run's error lines as the log has them, from their "ERROR: " (or
    // "File I/O Error: ") on.
    std::vector<std::string> errors;
    // The noise the run measured and the unit of its Jz.
    cdiNoiseSummary noise;
    std::string jzUnit;
};

// The error lines of a log, from their "ERROR: " (or "File I/O Error: ") on; an
// error may follow text on a line that was left open.
std::vector<std::string> cdiLogErrorLines(const std::string& log);

// Reads the parameter file at path into vars without writing to the log; false
// when it cannot be opened or is no regular file of a parameter file's size (a
// pipe or a device is left to the run, which reads it once).
bool cdiReadParametersQuietly(const std::string& path, cdiVariables& vars);

// Runs the pipeline on the parameter file at path (relative to the current folder,
// which is the run's folder) with its log on log, byte for byte as the pipeline
// writes it; with options.nifti every .dat output gets its NIfTI copy and sidecar
// as it is written. Writes run.json in the run's folder: times, parameters,
// inputs with their digests, outputs with their units, stage times, threads, the
// ending with the error lines, and the noise. A run that completes writes it
// before "Process completed.", and stops with an "ERROR: " line naming run.json
// when it cannot; a run that stops writes it after "Process stopped.", unless it
// never got the folder's lock (another run's folder keeps its own record). The
// folder is taken as the run begins, so a change of the current folder during the
// run changes nothing. An exception of the run ends it as stopped, with its
// message as an error line.
cdiRecordedRunResult cdiRunRecorded(const std::string& path, const cdiRecordedRunOptions& options,
                                    std::ostream& log, cdiRunControl& control);

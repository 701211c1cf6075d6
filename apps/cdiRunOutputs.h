// What 'cdi process' adds around a recorded run: key warnings, --quiet, messages on
// standard error.
#pragma once

#include <iosfwd>
#include <string>

#include "cdiRecordedRun.h"
#include "cdiRunFiles.h"
#include "cdiVariables.h"

class cdiRunControl;

// How 'cdi process' runs: its on/off options and the unit of the NIfTI voxel sizes.
struct cdiRunOptions {
    bool nifti = false;                        // --nifti
    bool niftiCompressed = true;               // --nifti=gz (the default) or --nifti=nii
    bool noWait = false;                       // --no-wait
    bool quiet = false;                        // --quiet
    bool noiseMaps = false;                    // --noise-maps: sigmaBx, sigmaBy, sigmaJz
    bool report = false;                       // --report: report.html after run.json
    cdiLengthUnit unit = cdiLengthUnit::Metre; // --length-unit m|cm|mm
};

// The warnings about the keys of a file read: unknown keys with the nearest known
// one, and keys given twice. One line each, after prefix.
void cdiWriteKeyWarnings(const cdiVariables& vars, std::ostream& out, const std::string& prefix);

// Runs the pipeline on the parameter file name in the current folder through
// cdiRunRecorded, its log on standard output as always; with --nifti the NIfTI
// files and sidecars are written as the run's last step. Then writes run.json
// there, with the noise the run measured (on standard error instead when run.json
// cannot be written). True when the run completed and its record was written.
// With --no-wait, a run stops at once when another run is working in the folder.
// With --quiet the log is not printed; its error lines go to standard error when
// the run has ended. With --noise-maps the run also writes the noise maps (and
// their NIfTI copies with --nifti). With --report, report.html follows run.json (a
// report that cannot be written fails the command too).
bool cdiRunAndRecord(const std::string& name, const cdiRunOptions& options, cdiRunControl& control);

// What 'cdi process' adds around a run: key warnings, NIfTI copies of the outputs, the run's
// record.
#pragma once

#include <iosfwd>
#include <string>

#include "cdiRunFiles.h"
#include "cdiVariables.h"

class cdiRunControl;

struct cdiOutputOptions {
    bool nifti = false;                        // --nifti
    cdiLengthUnit unit = cdiLengthUnit::Metre; // --length-unit m|cm|mm
    bool noiseMaps = false; // the run also writes sigmaBx.dat, sigmaBy.dat, sigmaJz.dat
};

// Takes the option at argv[i] (and its value) when it is one of ours: returns 1
// and moves i past it, 0 when it is not ours, -1 with error set for a bad value.
int cdiParseOutputOption(int argc, char** argv, int& i, cdiOutputOptions& options,
                         std::string& error);

// Reads the parameter file at path into vars without writing to the log; false
// when it cannot be opened or is no regular file of a parameter file's size (a
// pipe or a device is left to the run, which reads it once).
bool cdiReadParametersQuietly(const std::string& path, cdiVariables& vars);

// The warnings about the keys of a file read: unknown keys with the nearest known
// one, and keys given twice. One line each, after prefix.
void cdiWriteKeyWarnings(const cdiVariables& vars, std::ostream& out, const std::string& prefix);

// Runs the pipeline on the parameter file name in the current folder, its log on
// standard output as always; with --nifti the NIfTI files and sidecars are written
// as the run's last step. Then writes run.json there, with the noise the run
// measured (on standard error instead when run.json cannot be written). True when
// the run completed and its record was written. Without wait, a run stops at once
// when another run is working in the folder. With noiseMaps the run also writes
// the noise maps (and their NIfTI copies with --nifti).
bool cdiRunAndRecord(const std::string& name, const cdiOutputOptions& options, bool wait,
                     cdiRunControl& control);

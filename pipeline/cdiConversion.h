// A run's raw files written as ISMRMRD, with a parameter file that names them.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cdiDataset.h"
#include "cdiRunFiles.h"

class cdiVariables;
struct cdiRunPlan;

namespace cdiConversion {

// The XML header of a dataset of a run: matrix, field of view and slice thickness from
// B_Nx, B_Ny, B_Nz, B_FOV and B_slice_thickness (taken in unit), the phase cycles as
// sets 0 and 1, the resonance frequency gamma x magnet, and the keys a run of the data
// needs besides (gamma, Tc, the dataset's slice plane and frequency direction) as user
// parameters.
cdiIsmrmrdHeader HeaderOf(const cdiVariables& vars, const cdiDataset& dataset, cdiLengthUnit unit);

// The parameter text with the values of some keys replaced: a line that begins with one
// of the keys becomes "key value"; keys that no line begins with are added at the end.
// Everything else (comments, other keys, their order) stays as it is.
std::string RewriteParameters(const std::string& text,
                              const std::vector<std::pair<std::string, std::string>>& values);

struct Result {
    std::vector<std::string> groups; // in the order written: "Bx", "By", "Bz"
};

// Reads the raw file of every dataset of plan (P-files, read with the run's header size,
// byte order and slice and cycle order) and writes each as the group of its name (Bx,
// By, Bz) of the ISMRMRD file output, one coil, the lines in spatial order; then writes
// the parameter file parameterFile: parameterText with the raw file names pointing at
// output and the groups named. Both files are written whole or not at all (through
// temporary files); the raw files are never changed. plan's names are looked up in its
// folder. False with a one-line reason.
// stop, when given, is asked while the lines are written; once true, nothing is put
// in place and the reason is "Stopped by the user.".
bool ToIsmrmrd(const cdiVariables& vars, const cdiRunPlan& plan, const std::string& parameterText,
               const std::string& output, const std::string& parameterFile, cdiLengthUnit unit,
               Result& result, std::string& error, const std::function<bool()>& stop = nullptr);

} // namespace cdiConversion

// The ISMRMRD raw files of a run: what the run plan checks before anything is read.
#pragma once

#include <cstdint>
#include <string>

#include "cdiDataset.h"

class cdiVariables;
struct cdiRunPlan;

namespace cdiIsmrmrdInputs {

// The counter of the phase cycles that ismrmrd_cycle_index names ("set" when it is
// not given); false for a name that is none.
bool CycleIndex(const cdiVariables& vars, cdiCycleIndex& index);

// For a run that reads its raw files: marks every dataset whose raw file is ISMRMRD
// (told by its content) and surveys it: the header and the lines' heads, not the
// samples. What would stop the run goes into plan.problems: a file that cannot be
// read as a CDI dataset, and B_Nx, B_Ny, B_Nz or B_FOV that disagree with it. The
// memory its reading needs raises plan.peakBytes.
void Check(const cdiVariables& vars, cdiRunPlan& plan);

// "The raw file 'x.h5' of the Bx dataset (ISMRMRD, group 'dataset')".
std::string Describe(const cdiDataset& dataset);

// Bytes that reading a dataset like survey takes at its peak, with its coils combined
// on threads threads: its k-space coil by coil, the noise lines, the four k-space
// volumes and each thread's slices.
std::uint64_t ReadingBytes(const cdiIsmrmrdSurvey& survey, int threads);

// A field of view fovMm (millimetres) against B_FOV, which may be in metres,
// centimetres or millimetres: true when it is one of them.
bool SameFieldOfView(double bFov, double fovMm);

} // namespace cdiIsmrmrdInputs

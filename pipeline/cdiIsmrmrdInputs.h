// The ISMRMRD raw files of a run: facts the plan and the ISMRMRD source share.
#pragma once

#include <cstdint>
#include <string>

#include "cdiDataset.h"

class cdiVariables;

namespace cdiIsmrmrdInputs {

// Fields of view are held as single-precision numbers and written with six decimals:
// two agree within this fraction.
constexpr double FovTolerance = 1e-5;

// The counter of the phase cycles that ismrmrd_cycle_index names ("set" when it is
// not given); false for a name that is none.
bool CycleIndex(const cdiVariables& vars, cdiCycleIndex& index);

// "The raw file 'x.h5' of the Bx dataset (ISMRMRD, group 'dataset')".
std::string Describe(const cdiDataset& dataset);

// Bytes that reading a dataset like survey takes at its peak, with its coils combined
// on threads threads: its k-space coil by coil, the noise lines, the four k-space
// volumes, each thread's slices and the matrices of coils x coils.
std::uint64_t ReadingBytes(const cdiIsmrmrdSurvey& survey, int threads);

// A field of view fovMm (millimetres) against B_FOV, which may be in metres,
// centimetres or millimetres: true when it is one of them.
bool SameFieldOfView(double bFov, double fovMm);

} // namespace cdiIsmrmrdInputs

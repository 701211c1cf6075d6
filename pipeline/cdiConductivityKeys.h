// The keys of a run with two injections, for the conductivity: the second injection's
// file, electrodes and current, the regularisation and the absolute scale, read and checked.
#pragma once

#include <string>
#include <vector>

#include "cdiBzCurrent.h"

class cdiVariables;

namespace cdiConductivityKeys {

// Their defaults when the keys are empty: the Gaussian's standard deviation in mm and
// the total variation's weight that the phantom's figures were measured with.
constexpr double DefaultSmoothingMm = 2.5;
constexpr double DefaultTotalVariation = 0.1;

struct Keys {
    bool given = false; // injection2_filename is given: the run forms the conductivity
    cdiBzCurrent::Point electrodeMm[2] = {};
    double current = 0.0; // A, of one cycle
    double smoothingMm = DefaultSmoothingMm;
    double totalVariation = DefaultTotalVariation;
    enum class Reference { None, Voltage, ObjectMean };
    Reference reference = Reference::None;
    double referenceVoltage = 0.0; // V, electrode_a less electrode_b, first injection
    double referenceMean = 0.0;    // S/m, the object's mean
};

// The problems of the conductivity's keys, one line each, for the run's plan; keys gets
// what could be read. first: the first injection's keys as the Bz-only run read them.
std::vector<std::string> Problems(const cdiVariables& vars, int nx, int ny, int nz, double dx,
                                  double dy, double dz, const cdiBzCurrent::Keys& first,
                                  Keys& keys);

// Whether two electrode pairs (mm, in-plane) drive currents along one line, so that the
// 2x2 system for the conductivity's gradient is singular: their directions within 5
// degrees and the second pair's midpoint within two voxels of the first pair's line.
bool AlongOneLine(const cdiBzCurrent::Point first[2], const cdiBzCurrent::Point second[2],
                  double voxelMm);

} // namespace cdiConductivityKeys

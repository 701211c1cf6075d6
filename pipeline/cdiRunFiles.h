// The files a run reads and writes, what each output holds, and its NIfTI copies.
#pragma once

#include <string>
#include <vector>

#include "cdiVariables.h"

// The unit of length that B_FOV and B_slice_thickness are given in.
enum class cdiLengthUnit { Metre, Centimetre, Millimetre };

// "m", "cm" or "mm"; false for anything else.
bool cdiParseLengthUnit(const std::string& text, cdiLengthUnit& unit);
const char* cdiLengthUnitName(cdiLengthUnit unit);
double cdiMillimetresPer(cdiLengthUnit unit);
// The unit of Jz when B_FOV is in that unit: "A/m^2", "A/(m*cm)" or "A/(m*mm)".
std::string cdiCurrentDensityUnit(cdiLengthUnit unit);

// One volume file a run writes.
struct cdiOutputFile {
    std::string name;     // "Jz.dat"
    std::string quantity; // "current density Jz"
    std::string unit;     // "A/m^2"
};

namespace cdiRunFiles {

// The files a run with these parameters reads: the raw files (each once) when it runs
// the acquisition stage, otherwise the k-space files of an earlier run.
std::vector<std::string> Inputs(const cdiVariables& vars);

// The volume files it writes, in the order it writes them (.dat and .vtk); with
// noiseMaps also the standard deviations of the field maps and of Jz.
std::vector<cdiOutputFile> Outputs(const cdiVariables& vars, cdiLengthUnit unit,
                                   bool noiseMaps = false);

// "Jz.dat" -> "Jz.nii.gz" and "Jz.json"; empty for names that do not end in .dat.
std::string NiftiName(const std::string& datName);
std::string SidecarName(const std::string& datName);

// Writes NAME.nii.gz and its sidecar NAME.json beside every .dat output of a run
// with these parameters, in folder (the current folder when empty), from the .dat
// files there. The
// names written are added to written. With skipMissing, outputs that are not
// there are left out and named in missing; otherwise, and for a file too short for
// the sizes or one that cannot be written, false with a one-line reason in error.
bool WriteNifti(const cdiVariables& vars, cdiLengthUnit unit, bool skipMissing,
                std::vector<std::string>& written, std::vector<std::string>& missing,
                std::string& error, bool noiseMaps = false,
                const std::string& folder = std::string());

} // namespace cdiRunFiles

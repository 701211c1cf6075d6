// The files a run reads and writes, what each output holds, and its NIfTI copies.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cdiNiftiFile.h"
#include "cdiVariables.h"

// The unit of length that B_FOV and B_slice_thickness are given in.
enum class cdiLengthUnit { Metre, Centimetre, Millimetre };

// "m", "cm" or "mm"; false for anything else.
bool cdiParseLengthUnit(const std::string& text, cdiLengthUnit& unit);
const char* cdiLengthUnitName(cdiLengthUnit unit);
double cdiMillimetresPer(cdiLengthUnit unit);
// The unit of Jz when B_FOV is in that unit: "A/m^2", "A/(m*cm)" or "A/(m*mm)".
std::string cdiCurrentDensityUnit(cdiLengthUnit unit);

// The NIfTI copies a run makes of its volume files, beside each .dat output.
struct cdiNiftiCopies {
    bool on = false;
    bool compressed = true; // NAME.nii.gz; otherwise NAME.nii
    cdiLengthUnit unit = cdiLengthUnit::Metre;
};

// One volume file a run writes.
struct cdiOutputFile {
    std::string name;     // "Jz.dat"
    std::string quantity; // "current density Jz"
    std::string unit;     // "A/m^2"
    // Runs of earlier versions did not write it: a folder of theirs lacks it, and
    // exporting such a folder passes over it without naming it as missing.
    bool newerThanSomeRuns = false;
    // Written only by some runs (a dataset of many echoes): never missing.
    bool optional = false;
};

namespace cdiRunFiles {

// The files a run with these parameters reads: the raw files (each once) when it runs
// the acquisition stage, otherwise the k-space files of an earlier run; for a dataset
// given as images, its image files and their sidecars.
std::vector<std::string> Inputs(const cdiVariables& vars);

// The volume files it writes, in the order it writes them (.dat and .vtk; no k-space
// files for a dataset given as images); with
// noiseMaps also the standard deviations of the field maps and of Jz.
std::vector<cdiOutputFile> Outputs(const cdiVariables& vars, cdiLengthUnit unit,
                                   bool noiseMaps = false);

// "Jz.dat" -> "Jz.nii.gz" (or "Jz.nii") and "Jz.json"; empty for names that do not
// end in .dat.
std::string NiftiName(const std::string& datName, bool compressed = true);
std::string SidecarName(const std::string& datName);

// The geometry of the NIfTI copy of an output: voxel sizes in mm, its description.
cdiNiftiGeometry NiftiGeometry(const cdiVariables& vars, cdiLengthUnit unit,
                               const cdiOutputFile& output);
// The text of the sidecar NAME.json of an output's NIfTI copy.
std::string SidecarText(const cdiVariables& vars, cdiLengthUnit unit, const cdiOutputFile& output);

// Writes NAME.nii.gz and its sidecar NAME.json beside every .dat output of a run
// with these parameters, in folder (the current folder when empty), from the .dat
// files there. The
// names written are added to written. With skipMissing, outputs that are not
// there or do not hold the sizes' values are left out, each with a line in missing
// ("Jz.dat is not there", "Jz.dat holds 5 values, but 131072 are needed"), except
// an output newer than some runs that is not there at all, which is passed over;
// otherwise, and for a file that cannot be read or written, false with a one-line
// reason in error.
// stop, when given, is asked before each file is put in place: once it is true,
// the file being written is dropped and false is returned.
bool WriteNifti(const cdiVariables& vars, cdiLengthUnit unit, bool skipMissing,
                std::vector<std::string>& written, std::vector<std::string>& missing,
                std::string& error, bool noiseMaps = false,
                const std::string& folder = std::string(),
                const std::function<bool()>& stop = nullptr);

} // namespace cdiRunFiles

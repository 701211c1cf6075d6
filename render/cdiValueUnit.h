// The unit of a volume file's values, for the viewer's readout.
#pragma once

#include <cstddef>
#include <string>

// The unit of the values in the file at path, as UTF-8 text to show after a
// value ("A/m²"), or empty when it is not known. Taken from, in this order:
//   - the JSON sidecar NAME.json beside NAME.nii.gz, NAME.nii, NAME.dat or
//     NAME.vtk (its "Units", as cdi process --nifti and cdi export write it);
//   - for a .dat or .vtk file, the run record run.json in its folder: its
//     "outputUnits" (as cdi process writes it), or an "outputs" entry naming
//     the file with a "unit" (or "Units");
//   - the file name: Jz..., the current density, is in A/m².
// A missing, unreadable or broken JSON file, or one without the unit, passes on
// to the next source. A unit of "1" (a ratio) shows as none.
std::string cdiValueUnit(const std::string& path);

// A unit as written in JSON ("A/m^2") as the readout shows it ("A/m²").
std::string cdiUnitForDisplay(const std::string& unit);

// The whole of a file that is regular and at most maxBytes long. It is opened without
// waiting and checked once open, so that a named pipe or device put in its place
// (for a sidecar or a run's parameter file) never holds the viewer. False otherwise.
bool cdiReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& text);

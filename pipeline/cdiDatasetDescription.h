// A run's folder as a BIDS derivative dataset: its dataset_description.json.
#pragma once

#include <string>
#include <vector>

#include "cdiVariables.h"

namespace cdiDatasetDescription {

// The standard name, at the top of a dataset.
constexpr const char* FileName = "dataset_description.json";
// The version of BIDS the description and the sidecars follow.
constexpr const char* BidsVersion = "1.9.0";

// The description of the results of a run with these parameters, as JSON text:
// Name, BIDSVersion, DatasetType "derivative" and GeneratedBy with this program's
// name and version.
std::string Text(const cdiVariables& vars);

// Whether text is a description this program wrote (GeneratedBy names it first).
bool IsOurs(const std::string& text);

// Writes the description into folder (the current folder when empty) and adds its
// name to written. A dataset_description.json there that this program did not
// write (a raw BIDS dataset's own, say) is left as it is. False with a one-line
// reason in error when the file cannot be written.
bool Write(const std::string& folder, const cdiVariables& vars, std::vector<std::string>& written,
           std::string& error);

} // namespace cdiDatasetDescription

// The translate keys that align each dataset with the Bx dataset, found from the magnitudes.
#pragma once

#include <string>
#include <vector>

#include "cdiDataset.h"
#include "cdiScalarDataset.h"

class cdiVariables;
struct cdiRunPlan;

// What was found for one dataset other than Bx.
struct cdiDatasetAlignment {
    std::string name; // "By", "Bz"
    bool found = false;
    std::string problem; // why not, one line, when not found
    // The values of X1_translate_x, _y, _z that put the dataset where Bx is; along an
    // axis that could not be told (axisFound false) the key's present value.
    double translate[3] = {0.0, 0.0, 0.0};
    bool axisFound[3] = {false, false, false};
    double confidence = 0.0; // the phase-correlation peak, 0..1
    double peakSigmas = 0.0; // the peak against the spread of a chance match
};

struct cdiAlignment {
    // Empty when the datasets could be read; otherwise why not, and datasets is empty.
    std::string problem;
    std::vector<cdiDatasetAlignment> datasets;

    // Reads each dataset as the run would (the raw files with process01 1, else the
    // k-space files of an earlier run), forms its magnitude before the translation
    // and finds its shift against Bx's. Bx keeps its keys; each other dataset's keys
    // become Bx's keys less the shift. Files are taken from plan's folder.
    static cdiAlignment Find(const cdiVariables& vars, const cdiRunPlan& plan);

    // The magnitude a run's reconstruction forms for dataset, both phase cycles
    // summed, turned as the run turns it but not translated; false with a one-line
    // reason when its data cannot be read.
    static bool Magnitude(const cdiVariables& vars, const cdiRunPlan& plan,
                          const cdiDataset& dataset, cdiScalarDataset& magnitude,
                          std::string& error);

    // The lines that tell what was found: per dataset its keys as parameter lines
    // ("By1_translate_x -3.00") and a comment line with the confidence, or why it
    // could not be aligned.
    std::vector<std::string> Lines() const;
    // True when at least one key was found.
    bool AnyFound() const;
    // The parameter file's text with the keys found set to their new values: each
    // line that gives such a key is rewritten in place, a key not given is added at
    // the end. Every other line stays as it was.
    std::string Rewrite(const std::string& parameterText) const;
};

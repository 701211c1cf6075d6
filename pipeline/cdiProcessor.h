// The CDI processing pipeline: parameter file, raw data, reconstruction, current density.
#pragma once

class cdiProcessor {
public:
    // Runs the whole pipeline on the parameter file at path (relative to the
    // current working directory or absolute). Everything it reports goes to
    // std::cout. Returns true when the run ended with "Process completed.",
    // false when it ended with "Process stopped.".
    bool Run(char const* path);
};

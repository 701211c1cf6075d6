// The CDI processing pipeline: parameter file, raw data, reconstruction, current density.
#pragma once

#include <iosfwd>

class cdiRunControl;

class cdiProcessor {
  public:
    // Runs the whole pipeline on the parameter file at path (relative to the
    // current working directory or absolute). Everything it reports goes to
    // std::cout. Returns true when the run ended with "Process completed.",
    // false when it ended with "Process stopped.".
    bool Run(char const* path);
    // The same with the log written to log; control, when given, receives the
    // run's progress and may ask it to stop ("ERROR: Stopped by the user.").
    bool Run(char const* path, std::ostream& log, cdiRunControl* control = nullptr);

    // Wall-clock seconds spent in each stage by the last Run; 0 for a stage
    // that did not run.
    struct StageTimes {
        double acquisition = 0.0;
        double reconstruction = 0.0;
        double currentDensity = 0.0;
    };
    const StageTimes& GetStageTimes() const { return times; }

    // A run holds the lock of its working folder from start to end. By default a
    // run whose folder is locked by another waits for it (saying so on one line);
    // with waiting off it stops at once instead.
    void SetWaitForFolder(bool wait) { waitForFolder = wait; }

  private:
    StageTimes times;
    bool waitForFolder = true;
};

// The CDI processing pipeline: parameter file, raw data, reconstruction, current density.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "cdiNoise.h"
#include "cdiRunFiles.h"
#include "cdiSha256.h"

// The conductivity a run formed from two injections, for its record.
struct cdiConductivitySummary {
    bool formed = false;
    int iterations = 0;
    double finalChange = 0.0; // the last iteration's relative change
    bool converged = false;
    double tolerance = 0.0;
    std::string unit; // "S/m", or "1" for a map relative to the object's mean
};

class cdiRunControl;

class cdiProcessor {
  public:
    cdiProcessor();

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

    // With noise maps on, the run also writes sigmaBx.dat, sigmaBy.dat (the standard
    // deviation of each field map, in tesla) and sigmaJz.dat (that of Jz, in the
    // unit of Jz). Off by default; the log is the same either way.
    void SetNoiseMaps(bool on) { noiseMaps = on; }
    // The noise the last Run measured: each image's sigma and SNR and, with the
    // maps, their medians. Whatever the run got to before it ended.
    const cdiNoiseSummary& GetNoise() const { return noise; }
    // The conductivity the last Run formed (formed false when it formed none).
    const cdiConductivitySummary& GetConductivity() const { return conductivity; }
    // Where Run writes the noise summary when it ends, one line each; by default
    // standard error, null for none (a caller that records it elsewhere).
    void SetNoiseReport(std::ostream* out) { noiseReport = out; }

    // What the caller writes in the run's folder besides the run's outputs (and their
    // NIfTI copies): recordFile when not empty. Like the run's own outputs, it may not
    // be taken by a named pipe, a socket or a device: the run then stops before it
    // reads or writes anything.
    void SetCallerOutputs(const std::string& recordFile) { callerRecordFile = recordFile; }
    // With copies on, every .dat output also gets its NIfTI copy and sidecar,
    // made from the volume in memory as it is written, on worker threads; the run
    // completes only when all are in place. Off by default.
    void SetNifti(const cdiNiftiCopies& copies) { nifti = copies; }
    // The size and SHA-256 of each raw file the last Run read, hashed as it was
    // read, by the name the parameter file gives it.
    const std::map<std::string, cdiFileDigest>& GetInputDigests() const { return digests; }
    // Whether the last Run got its folder's lock (false when it stopped without
    // waiting, or was stopped while it waited).
    bool GotFolder() const { return gotFolder; }
    // Whether the last Run found its parameter file and opened it (false for a
    // name that does not exist or cannot be opened).
    bool OpenedParameters() const { return openedParameters; }
    // The files the last Run wrote in its folder, in the order they went in place.
    const std::vector<std::string>& GetWrittenFiles() const { return written; }

  private:
    bool RunLogged(char const* path, std::ostream& log, cdiRunControl* control);

    StageTimes times;
    bool waitForFolder = true;
    bool noiseMaps = false;
    cdiNoiseSummary noise;
    cdiConductivitySummary conductivity;
    std::ostream* noiseReport;
    std::string callerRecordFile;
    cdiNiftiCopies nifti;
    std::map<std::string, cdiFileDigest> digests;
    bool gotFolder = false;
    bool openedParameters = false;
    std::vector<std::string> written;
};

// The three stages of a run and what they share: volumes, engines, file objects, log.
#pragma once

#include <string>

#include "cdiDerivative.h"
#include "cdiFFT.h"
#include "cdiPFileReader.h"
#include "cdiRunPlan.h"
#include "cdiScalarDataset.h"
#include "cdiUnwrap.h"
#include "cdiVTKReader.h"
#include "cdiVTKWriter.h"

class cdiLog;
class cdiRunControl;
class cdiVariables;

// The magnitude, phase and mask volumes of one dataset, cycles 1 and 2. After
// the reconstruction mask[0] is the combined mask of both cycles.
struct cdiDatasetImages {
    cdiScalarDataset magnitude[2];
    cdiScalarDataset phase[2];
    cdiScalarDataset mask[2];
};

// One run of the stages; every volume, engine and file object of the run lives
// here. Each stage returns false when the run must stop, after its "ERROR: " line.
class cdiStages {
  public:
    cdiStages(const cdiVariables& vars, const cdiRunPlan& plan, cdiLog& log,
              cdiRunControl* control);

    // Sets up the raw reader, the volume file objects and the FFT; false when one
    // of them rejects the sizes.
    bool SetUp();
    // Raw files to k-space files (cdiAcquisition.cpp).
    bool Acquire();
    // k-space files to magnitude, phase and masks, and their files (cdiReconstruction.cpp).
    bool Reconstruct();
    // Phases to field maps, their derivatives and Jz.dat (cdiCurrentDensity.cpp).
    bool CurrentDensity();

  private:
    // The start of a step: reports progress, or stops the run when asked to.
    bool Step(const char* stage, const std::string& what);
    bool Stop(const std::string& problem);
    // A volume of the run's sizes and spacing, zero-filled or left unset for one
    // that is about to be overwritten whole.
    void NewVolume(cdiScalarDataset& volume) const;
    void NewUnsetVolume(cdiScalarDataset& volume) const;
    bool Write(const cdiScalarDataset& volume, const std::string& name);
    bool WriteVTK(const cdiScalarDataset& volume, const std::string& name);
    bool ReadKSpace(cdiScalarDataset& volume, const std::string& name);

    bool AcquireDataset(const cdiDataset& dataset);
    bool ReconstructCycle(const cdiDataset& dataset, int cycle, cdiDatasetImages& images);
    bool WriteDataset(const cdiDataset& dataset, cdiDatasetImages& images);
    // Unwraps both cycles of a dataset along axis, turns their difference into the
    // field and differentiates it along the same axis; the phases are released.
    bool FieldDerivative(const cdiDataset& dataset, cdiDatasetImages& images, char axis,
                         bool secondMinusFirst, int sign, cdiScalarDataset& field);

    const cdiVariables& vars;
    const cdiRunPlan& plan;
    cdiLog& log;
    cdiRunControl* control;
    const long long voxels;
    int stepsDone = 0;
    cdiPFileReader raw;
    bool rawReady = false;
    cdiVTKWriter writer;
    cdiVTKReader reader;
    cdiFFT fft;
    cdiUnwrap unwrapper;
    cdiDerivative derivatives;
    cdiDatasetImages bx, by;
};

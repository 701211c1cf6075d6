// The three stages of a run and what they share: volumes, engines, file objects, log.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cdiDerivative.h"
#include "cdiFFT.h"
#include "cdiNoise.h"
#include "cdiOutputQueue.h"
#include "cdiProcessor.h"
#include "cdiRunFiles.h"
#include "cdiRunPlan.h"
#include "cdiScalarDataset.h"
#include "cdiSha256.h"
#include "cdiUnwrap.h"
#include "cdiVTKReader.h"
#include "cdiVTKWriter.h"

class cdiLog;
class cdiRunControl;
class cdiVariables;

// The magnitude, phase and mask volumes of one dataset, cycles 1 and 2. After
// the reconstruction mask[0] is the combined mask of both cycles. With the noise
// maps, fieldSigma holds the standard deviation of the dataset's field map.
// A dataset of many echoes keeps its echoes' combined field map and its standard deviation
// (tesla) in echoField and echoSigma (echoesCombined), which the field map and its noise
// then take.
struct cdiDatasetImages {
    cdiScalarDataset magnitude[2];
    cdiScalarDataset phase[2];
    cdiScalarDataset mask[2];
    cdiScalarDataset fieldSigma;
    cdiScalarDataset echoField;
    cdiScalarDataset echoSigma;
    bool echoesCombined = false;
};

// One run of the stages; every volume, engine and file object of the run lives
// here. Each stage returns false when the run must stop, after its "ERROR: " line.
class cdiStages {
  public:
    // The noise of each image goes into noise as it is measured (and, with the
    // plan's noise maps, the medians of the maps). With nifti on, every .dat output
    // also gets its NIfTI copy and sidecar, made from the volume as it is written.
    // The size and SHA-256 of each raw file, as the acquisition reads it, go into
    // digests under the name the parameters give it. When the stages end, written
    // holds the names of the files they put in place, in that order.
    cdiStages(const cdiVariables& vars, const cdiRunPlan& plan, cdiLog& log, cdiRunControl* control,
              cdiNoiseSummary& noise, const cdiNiftiCopies& nifti,
              std::map<std::string, cdiFileDigest>& digests, std::vector<std::string>& written);

    // Sets up the volume file objects, the FFT and the queue of
    // finished files; false when one of them rejects the sizes.
    bool SetUp();
    // After the last stage: waits until every file of the run is in place; false,
    // after its "ERROR: " line, when one could not be written or the run was asked
    // to stop meanwhile.
    bool Finish();

    // Raw files to k-space files (cdiAcquisition.cpp).
    bool Acquire();
    // k-space files to magnitude, phase and masks, and their files (cdiReconstruction.cpp).
    bool Reconstruct();
    // Phases to field maps, their derivatives and Jz.dat (cdiCurrentDensity.cpp); with
    // two datasets the field maps are written too (fieldBx.dat, fieldBy.dat).
    bool CurrentDensity();
    // After the current density, with the plan's noise maps: the standard deviation
    // of Jz from those of the field maps, into sigmaJz.dat (cdiNoiseMaps.cpp).
    bool JzNoise();
    // With three datasets, after the current density: the Bz field map, the field maps
    // matched across slices (fieldBx.dat, fieldBy.dat, fieldBz.dat), Jx, Jy, |J| and the
    // divergence (Jx.dat, Jy.dat, Jmag.dat, divJ.dat) and, with the plan's noise maps,
    // their standard deviations (cdiVectorCurrentStage.cpp).
    bool VectorCurrent();
    // A Bz-only run, after the reconstruction: Bz's field map with the leads' field and
    // the background taken off (fieldBz.dat), the in-plane current (Jx_inplane.dat ...,
    // with the plan's noise maps their standard deviations) and the projected current
    // density (Jx_projected.dat ...) (cdiBzCurrentStage.cpp).
    bool BzCurrent();
    // A Bz-only run with a second injection, after BzCurrent: the second injection's Bz
    // dataset read, reconstructed and turned into its field map (fieldBz2.dat), then the
    // conductivity by the harmonic Bz algorithm (conductivity.dat) (cdiConductivityStage.cpp).
    bool Conductivity();
    // Where Conductivity puts its iterations and final change for the run's record.
    void SetConductivitySummary(cdiConductivitySummary* summary) { conductivitySummary = summary; }

  private:
    // The start of a step: reports progress, or stops the run when asked to.
    bool Step(const char* stage, const std::string& what);
    bool Stop(const std::string& problem);
    // A volume of the run's sizes and spacing, zero-filled or left unset for one
    // that is about to be overwritten whole.
    void NewVolume(cdiScalarDataset& volume) const;
    void NewUnsetVolume(cdiScalarDataset& volume) const;
    bool Write(const cdiScalarDataset& volume, const std::string& name);
    // The same for a volume the run needs no more: its NIfTI copy takes it over.
    bool WriteLast(cdiScalarDataset& volume, const std::string& name);
    bool WriteFile(const cdiScalarDataset& volume, const std::string& name, bool vtk);
    bool QueueNifti(const cdiScalarDataset* copied, cdiScalarDataset* taken,
                    const std::string& name);
    bool StopRequested() const;
    bool WriteVTK(const cdiScalarDataset& volume, const std::string& name);
    bool ReadKSpace(cdiScalarDataset& volume, const std::string& name);

    // A dataset's raw file, read by its source, into its four k-space files.
    bool AcquireDataset(const cdiDataset& dataset);
    bool ReconstructCycle(const cdiDataset& dataset, int cycle, cdiDatasetImages& images);
    bool WriteDataset(const cdiDataset& dataset, cdiDatasetImages& images);
    // A dataset of many echoes, after its first echo's cycles: the later echoes read and
    // reconstructed as the first, all combined (cdiEchoes.h) into echoField and echoSigma,
    // the standard deviation written (sigma_fieldBx.dat, ...) (cdiEchoStage.cpp).
    bool CombineEchoes(const cdiDataset& dataset, cdiDatasetImages& images);
    // One echo's cycle from its k-space: transformed, oriented and shifted as the first.
    bool EchoCycle(const cdiDataset& dataset, cdiScalarDataset& real, cdiScalarDataset& imag,
                   cdiScalarDataset& magnitude, cdiScalarDataset& phase);
    // The noise of a reconstructed image (cdiNoiseMaps.cpp); no step of its own.
    void MeasureNoise(const cdiDataset& dataset, int cycle, const cdiDatasetImages& images);
    // With the plan's noise maps, after a kept dataset's images are written: the
    // standard deviation of its field map, into sigmaBx.dat or sigmaBy.dat.
    bool FieldNoise(const cdiDataset& dataset, cdiDatasetImages& images);
    // Unwraps both cycles of a dataset, turns their difference into its field map
    // and differentiates it along its derivative axis, times its sign (cdiCurrentDensity.cpp);
    // the phases are released.
    bool FieldDerivative(const cdiDataset& dataset, cdiScalarDataset& field);
    // Its first part for a dataset of one echo: both cycles unwrapped, their difference
    // over the factor.
    bool FieldFromPhases(const cdiDataset& dataset, cdiScalarDataset& field);
    // The images of a dataset: the slot of its field component.
    cdiDatasetImages& Images(const cdiDataset& dataset)
    {
        return componentImages[dataset.component];
    }
    // With three datasets: keep a field map before its derivative, and Jz as written,
    // for the whole current; Bz's combined mask written and its field noise.
    void KeepFieldMap(const cdiDataset& dataset, const cdiScalarDataset& field);
    void KeepJz(const cdiScalarDataset& jz);
    bool KeepBz(const cdiDataset& dataset, cdiDatasetImages& images);
    // Bz's field map from its phases, for a Bz dataset of one echo (cdiVectorCurrentStage.cpp).
    bool BzFieldFromPhases();

    const cdiVariables& vars;
    const cdiRunPlan& plan;
    cdiLog& log;
    cdiRunControl* control;
    cdiNoiseSummary& noise;
    const cdiNiftiCopies& nifti;
    std::map<std::string, cdiFileDigest>& digests;
    std::vector<std::string>& placedFiles;
    // The outputs with a NIfTI copy, by the name of their .dat file.
    std::map<std::string, cdiOutputFile> niftiOutputs;
    std::unique_ptr<cdiOutputQueue> output;
    const long long voxels;
    int stepsDone = 0;
    cdiVTKWriter writer;
    cdiVTKReader reader;
    cdiFFT fft;
    cdiUnwrap unwrapper;
    cdiDerivative derivatives;
    cdiDatasetImages componentImages[3];
    // The field maps of the x, y and z components, and Jz, kept for the whole current.
    cdiScalarDataset fieldMaps[3];
    cdiConductivitySummary* conductivitySummary = nullptr;
    cdiScalarDataset keptJz;
};

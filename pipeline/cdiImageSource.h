// The scanner's own images as a dataset's source: per phase cycle a magnitude and a phase
// NIfTI file (or a real and an imaginary one) as dcm2niix writes them, with their sidecars.
// They take the place of the acquisition and the Fourier transform.
#pragma once

#include <string>

#include "cdiRawSource.h"
#include "cdiScannerImages.h"

class cdiImageSource : public cdiRawSource {
  public:
    const char* Format() const override { return "images"; }
    // "The images of the Bx dataset".
    std::string Describe(const cdiDataset& dataset) const override;
    // Reads both cycles' files as the run will: keys missing or given twice, files that
    // are missing, have no sidecar, are not what their sidecar or the key says, or whose
    // phase fits no known unit, and sizes, voxel sizes or a slice plane that disagree
    // with the parameters are problems.
    void Check(const cdiVariables& vars, const cdiDataset& dataset, cdiRunPlan& plan) override;
    // The files, their sizes, voxel sizes and plane, each phase's unit and the sidecars.
    std::string Note(const cdiDataset& dataset, const cdiRunPlan& plan) const override;
    // No k-space: -1 with the reason.
    long long Read(const cdiVariables& vars, const cdiDataset& dataset, const cdiRunPlan& plan,
                   cdiKSpaceVolumes volumes, const std::function<bool()>& stop,
                   cdiFileDigest& digest, std::string& error) const override;

    bool GivesImages() const override { return true; }
    bool ReadImages(const cdiVariables& vars, const cdiDataset& dataset, const cdiRunPlan& plan,
                    int cycle, cdiScalarDataset& magnitude, cdiScalarDataset& phase,
                    std::string& said, std::string& error) const override;

    // The two files of cycle 1 or 2 as the keys name them, and the kind of pair; false
    // with a problem (a key missing, both kinds of pair given) in why.
    struct CycleFiles {
        std::string first, second;       // magnitude and phase, or real and imaginary
        std::string firstKey, secondKey; // "Bx1_magnitude", "Bx1_phase", ...
        cdiScannerImages::Pair pair = cdiScannerImages::Pair::MagnitudePhase;
    };
    static bool FilesOf(const cdiDataset& dataset, int cycle, CycleFiles& files, std::string& why);
    // The phase unit image_phase_unit gives (Found when empty); false for an unknown name.
    static bool UnitOf(const cdiVariables& vars, cdiPhaseUnit& unit);

  private:
    // What the check found, for the note: per cycle the phase's unit and values.
    struct Surveyed {
        cdiPhaseUnit unit = cdiPhaseUnit::Radians;
        std::string found;
        cdiImageGeometry geometry;
        cdiImageSidecar sidecar;
    };
    bool surveyed = false;
    Surveyed found[2];
};

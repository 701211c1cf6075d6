// An ISMRMRD dataset as a dataset's raw source: surveyed by the plan, its coils combined
// when it is read.
#pragma once

#include <vector>

#include "cdiIsmrmrdFile.h"
#include "cdiRawSource.h"

class cdiIsmrmrdSource : public cdiRawSource {
  public:
    const char* Format() const override { return "ISMRMRD"; }
    // "The raw file 'x.h5' of the Bx dataset (ISMRMRD, group 'dataset')".
    std::string Describe(const cdiDataset& dataset) const override;
    // Surveys the file (its header and the heads of its lines, not the samples):
    // a file that cannot be read as a CDI dataset, and B_Nx, B_Ny, B_Nz or B_FOV that
    // disagree with it, are problems; the memory its reading needs raises the plan's
    // estimate.
    void Check(const cdiVariables& vars, const cdiDataset& dataset, cdiRunPlan& plan) override;
    // Sizes, field of view, coils, noise lines, phase cycles and lines, as surveyed.
    std::string Note(const cdiDataset& dataset, const cdiRunPlan& plan) const override;
    // The lines into k-space coil by coil, the coils combined into one image per
    // cycle when there are several. Not hashed here: read through HDF5.
    long long Read(const cdiVariables& vars, const cdiDataset& dataset, const cdiRunPlan& plan,
                   cdiKSpaceVolumes volumes, const std::function<bool()>& stop,
                   cdiFileDigest& digest, std::string& error) const override;

    // The contrast counter's echoes, with the header's echo times and current_start.
    int Echoes() const override { return survey.echoes; }
    double EchoCurrentTime(int echo) const override;
    long long ReadEcho(const cdiVariables& vars, const cdiDataset& dataset, const cdiRunPlan& plan,
                       int echo, cdiKSpaceVolumes volumes, const std::function<bool()>& stop,
                       cdiFileDigest& digest, std::string& error) const override;

    // What the survey found; coils 0 before a survey or after one that failed.
    const cdiIsmrmrdSurvey& Survey() const { return survey; }

  private:
    // Many echoes: their times against the lines and current_start (problems of the plan).
    void CheckEchoes(const cdiVariables& vars, const cdiDataset& dataset, cdiRunPlan& plan);

    cdiIsmrmrdSurvey survey;
    std::vector<double> echoCurrentTimes; // s, one per echo when there are several
};

// A raw scanner file (P-file) as a dataset's raw source.
#pragma once

#include "cdiRawSource.h"

class cdiPFileSource : public cdiRawSource {
  public:
    const char* Format() const override { return "raw scanner file"; }
    // "The raw file 'x.raw' of the Bx dataset".
    std::string Describe(const cdiDataset& dataset) const override;
    // Once the parameters are usable: the values the file holds against those the
    // sizes and header size ask for, from its size alone, before any volume is
    // allocated; a file that holds too few is the problem the acquisition would meet
    // after reading it.
    void Check(const cdiVariables& vars, const cdiDataset& dataset, cdiRunPlan& plan) override;
    // "raw file 'x.raw' of the Bx dataset: 133120 bytes".
    std::string Note(const cdiDataset& dataset, const cdiRunPlan& plan) const override;
    // Read by cdiPFileReader with the parameters' layout, hashed in the same pass.
    long long Read(const cdiVariables& vars, const cdiDataset& dataset, const cdiRunPlan& plan,
                   cdiKSpaceVolumes volumes, const std::function<bool()>& stop,
                   cdiFileDigest& digest, std::string& error) const override;

    // The short-file problem of a file of fileBytes bytes ("" when it holds every
    // value the plan asks for); fileBytes -1 for no regular file.
    static std::string ShortFileProblem(const cdiDataset& dataset, const cdiRunPlan& plan,
                                        long long fileBytes);
};

// The choice of a dataset's input source, made once by the plan.
#include "cdiRawSource.h"

#include "cdiDataset.h"
#include "cdiImageSource.h"
#include "cdiIsmrmrdSource.h"
#include "cdiPFileSource.h"
#include "cdiRunPlan.h"

// Checks in a fixed order: a dataset whose parameters name image files gets the image source
// without its raw file being looked at; otherwise the raw file's start decides, with HDF5 meaning
// ISMRMRD and anything else a raw scanner file.
std::unique_ptr<cdiRawSource> cdiRawSource::For(const cdiRunPlan& plan, const cdiDataset& dataset)
{
    if (dataset.GivesImages())
        return std::make_unique<cdiImageSource>();
    if (cdiIsmrmrdFile::IsHdf5(plan.In(dataset.rawFile)))
        return std::make_unique<cdiIsmrmrdSource>();
    return std::make_unique<cdiPFileSource>();
}

bool cdiRawSource::ReadImages(const cdiVariables&, const cdiDataset& dataset, const cdiRunPlan&,
                              int, cdiScalarDataset&, cdiScalarDataset&, std::string&,
                              std::string& error) const
{
    // Only a source that gives images overrides this, so a k-space source always refuses here.
    error = Describe(dataset) + " holds k-space, not images.";
    return false;
}

double cdiRawSource::EchoCurrentTime(int) const
{
    // A source without echoes has no current time; zero for every echo.
    return 0.0;
}

long long cdiRawSource::ReadEcho(const cdiVariables& vars, const cdiDataset& dataset,
                                 const cdiRunPlan& plan, int echo, cdiKSpaceVolumes volumes,
                                 const std::function<bool()>& stop, cdiFileDigest& digest,
                                 std::string& error) const
{
    if (echo == 0)
        return Read(vars, dataset, plan, volumes, stop, digest, error);
    // For echo 1 this reads "... has one echo, not 2." and returns -1, as Read does on failure.
    error = Describe(dataset) + " has one echo, not " + std::to_string(echo + 1) + ".";
    return -1;
}

// The choice of a dataset's raw source, made once by the plan.
#include "cdiRawSource.h"

#include "cdiDataset.h"
#include "cdiIsmrmrdSource.h"
#include "cdiPFileSource.h"
#include "cdiRunPlan.h"

std::unique_ptr<cdiRawSource> cdiRawSource::For(const cdiRunPlan& plan, const cdiDataset& dataset)
{
    if (cdiIsmrmrdFile::IsHdf5(plan.In(dataset.rawFile)))
        return std::make_unique<cdiIsmrmrdSource>();
    return std::make_unique<cdiPFileSource>();
}

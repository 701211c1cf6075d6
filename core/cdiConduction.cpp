// The forward model's solver: not built yet.
#include "cdiConduction.h"

cdiConductionResult cdiSolveConduction(const cdiScalarDataset&, const cdiScalarDataset&,
                                       const std::vector<cdiElectrode>&,
                                       const cdiConductionOptions&)
{
    cdiConductionResult result;
    result.error = "not built yet";
    return result;
}

cdiPoissonResult cdiSolvePoisson(const cdiScalarDataset&, const cdiScalarDataset&,
                                 cdiPoissonBoundary, const cdiConductionOptions&)
{
    cdiPoissonResult result;
    result.error = "not built yet";
    return result;
}

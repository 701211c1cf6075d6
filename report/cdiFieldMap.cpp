// The field map of a dataset from its phases: mask, unwrap, difference, scale.
#include "cdiFieldMap.h"

#include "cdiConstants.h"
#include "cdiUnwrap.h"

void cdiFieldMap::Compute(const cdiVariables& vars, const cdiDataset& dataset,
                          cdiScalarDataset& phase1, cdiScalarDataset& phase2,
                          cdiScalarDataset& mask, cdiScalarDataset& field)
{
    // The stage's order of operations, so that the values are the same to the bit.
    const double k = vars.gamma * cdiConstants::TwoPi * vars.Tc;
    const char axis = dataset.id == cdiDataset::Id::Bx ? 'y' : 'x';
    const bool secondMinusFirst = dataset.id == cdiDataset::Id::Bx;
    cdiUnwrap unwrapper;
    unwrapper.SetSize(phase1.GetNx(), phase1.GetNy(), phase1.GetNz());
    for (cdiScalarDataset* phase : {&phase1, &phase2}) {
        *phase *= mask;
        if (vars.unwrap_dimension == 1)
            unwrapper.unwrap1d(*phase, axis);
        else if (vars.unwrap_dimension == 2)
            unwrapper.unwrap2d(*phase, mask);
    }
    field.Swap(secondMinusFirst ? phase2 : phase1);
    field -= secondMinusFirst ? phase1 : phase2;
    field /= k;
    phase1.deleteScalarDataset();
    phase2.deleteScalarDataset();
}

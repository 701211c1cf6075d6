// The field map of a dataset from its phases: mask, unwrap, difference, scale.
#include "cdiFieldMap.h"

// One unwrapper sized from phase1 serves both cycles, so phase2 must have the same sizes. Both
// cycles are masked and unwrapped before FromPhases takes their difference.
void cdiFieldMap::Compute(const cdiVariables& vars, const cdiDataset& dataset,
                          cdiScalarDataset& phase1, cdiScalarDataset& phase2,
                          cdiScalarDataset& mask, cdiScalarDataset& field)
{
    cdiUnwrap unwrapper;
    unwrapper.SetSize(phase1.GetNx(), phase1.GetNy(), phase1.GetNz());
    UnwrapPhase(vars, dataset, unwrapper, phase1, mask);
    UnwrapPhase(vars, dataset, unwrapper, phase2, mask);
    FromPhases(dataset, phase1, phase2, field);
}

void cdiFieldMap::UnwrapPhase(const cdiVariables& vars, const cdiDataset& dataset,
                              cdiUnwrap& unwrapper, cdiScalarDataset& phase, cdiScalarDataset& mask)
{
    // Masking comes first, so the unwrapper sees zeros outside the object. Any unwrap_dimension
    // other than 1 or 2 leaves the masked, still wrapped phase.
    phase *= mask;
    if (vars.unwrap_dimension == 1)
        unwrapper.unwrap1d(phase, dataset.unwrapAxis);
    else if (vars.unwrap_dimension == 2)
        unwrapper.unwrap2d(phase, mask);
}

void cdiFieldMap::FromPhases(const cdiDataset& dataset, cdiScalarDataset& phase1,
                             cdiScalarDataset& phase2, cdiScalarDataset& field)
{
    const bool secondMinusFirst = dataset.secondMinusFirst;
    // After the swap, field holds the minuend and the minuend's object holds field's former
    // contents. The subtrahend is removed and the factor applied before both phase objects are
    // released.
    field.Swap(secondMinusFirst ? phase2 : phase1);
    field -= secondMinusFirst ? phase1 : phase2;
    field /= dataset.fieldFactor;
    phase1.deleteScalarDataset();
    phase2.deleteScalarDataset();
}

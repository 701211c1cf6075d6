// The field map of a dataset from the phases of its two cycles: the one way the run and
// its report form it.
#pragma once

#include "cdiDataset.h"
#include "cdiScalarDataset.h"
#include "cdiUnwrap.h"
#include "cdiVariables.h"

class cdiFieldMap {
  public:
    // The field change in tesla of the dataset, from the phases of its two cycles
    // and its mask: UnwrapPhase on each cycle, then FromPhases. The phases are used
    // up; the mask is left as it was. The field takes the first phase's sizes.
    static void Compute(const cdiVariables& vars, const cdiDataset& dataset,
                        cdiScalarDataset& phase1, cdiScalarDataset& phase2, cdiScalarDataset& mask,
                        cdiScalarDataset& field);

    // One cycle's phase multiplied by the mask and unwrapped as unwrap_dimension
    // says: 1 along the dataset's unwrap axis, 2 in the slice inside the mask,
    // anything else not at all. unwrapper must have the phase's sizes.
    static void UnwrapPhase(const cdiVariables& vars, const cdiDataset& dataset,
                            cdiUnwrap& unwrapper, cdiScalarDataset& phase, cdiScalarDataset& mask);

    // The difference of the unwrapped phases in the dataset's cycle order divided by
    // its phase-to-field factor, formed in this order: (minuend - subtrahend) / factor.
    // The field takes over the minuend's values; both phases are released.
    static void FromPhases(const cdiDataset& dataset, cdiScalarDataset& phase1,
                           cdiScalarDataset& phase2, cdiScalarDataset& field);
};

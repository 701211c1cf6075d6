// The field map of a dataset, formed from a run's phase and mask files as the run forms it.
#pragma once

#include "cdiDataset.h"
#include "cdiScalarDataset.h"
#include "cdiVariables.h"

class cdiFieldMap {
  public:
    // The field change in tesla of the dataset, from the phases of its two
    // cycles and its mask, exactly as the current density stage computes it
    // before its derivative: each phase masked and unwrapped as the parameters
    // say (unwrap_dimension, along y for Bx and x for By), the difference of the
    // cycles (Bx: cycle 2 minus cycle 1; By: cycle 1 minus cycle 2) divided by
    // gamma * 2 pi * Tc. The phases are used up; the mask is left as it was.
    // The field takes the first phase's sizes.
    static void Compute(const cdiVariables& vars, const cdiDataset& dataset,
                        cdiScalarDataset& phase1, cdiScalarDataset& phase2, cdiScalarDataset& mask,
                        cdiScalarDataset& field);
};

// The conductivity from the field changes Bz of two injected currents: the harmonic Bz
// algorithm (Seo, Yoon, Woo and Kwon, IEEE Trans. Biomed. Eng. 50 (2003) 1121).
#pragma once

#include <string>
#include <vector>

#include "cdiConduction.h"
#include "cdiScalarDataset.h"

// One injection: the field change it caused (tesla, on the voxel grid of the mask) and
// its electrodes (voxel indices inside the mask, their currents in A summing to 0).
struct cdiHarmonicBzInjection {
    cdiScalarDataset fieldBz;
    std::vector<cdiElectrode> electrodes;
};

struct cdiHarmonicBzOptions {
    // Standard deviation, in mm, of the Gaussian that smooths each Bz (inside the mask)
    // before its Laplacian is taken; 0: no smoothing.
    double smoothingMm = 0.0;
    // Weight of the total variation in the edge-preserving (ROF) denoising of each
    // iterate, in units of the relative conductivity times a voxel; 0: none.
    double totalVariation = 0.0;
    // The iteration stops when the relative change of the conductivity over the mask
    // (L2 norm of the change over that of the new map) falls below this, or after
    // maxIterations.
    double tolerance = 1e-3;
    int maxIterations = 30;
    // Outer band of the mask, in voxels, where the gradient of sigma is taken as 0: the
    // Laplacian of Bz needs its neighbours, and the smoothing is one-sided there.
    int edgeBand = 3;
    // The absolute scale. None: the map is relative (mean 1 over the mask, per slice).
    // Region: the mean over referenceMask (nonzero voxels inside the mask) is
    // referenceConductivity (S/m). Voltage: the potential difference between the first
    // two electrodes of injection referenceInjection (first minus second) was measured as
    // referenceVoltage (V).
    enum class Reference { None, Region, Voltage };
    Reference reference = Reference::None;
    cdiScalarDataset referenceMask;
    double referenceConductivity = 0.0;
    int referenceInjection = 0;
    double referenceVoltage = 0.0;
    // Options of the forward solves (slicesAlone: an object uniform along z, each slice
    // its own 2-D problem; threads).
    cdiConductionOptions solver;
};

struct cdiHarmonicBzResult {
    bool ok = false;
    std::string error;             // one line saying why, when !ok
    cdiScalarDataset conductivity; // S/m, or relative (mean 1) when !absolute; 0 outside
    bool absolute = false;
    int iterations = 0;
    double finalChange = 0.0; // the last iteration's relative change
    bool converged = false;   // the change fell below the tolerance
};

// Reconstructs the conductivity inside mask from two or more injections.
cdiHarmonicBzResult cdiHarmonicBz(const std::vector<cdiHarmonicBzInjection>& injections,
                                  const cdiScalarDataset& mask,
                                  const cdiHarmonicBzOptions& options = {});

// Steps of the reconstruction, apart for their tests.
namespace cdiHarmonicBzSteps {
// Bz smoothed inside the mask by a Gaussian of standard deviation sdMm (normalised by
// the mask's share of the kernel, so that the edge is not pulled towards 0), slice by
// slice; 0 outside the mask.
cdiScalarDataset SmoothInside(const cdiScalarDataset& field, const cdiScalarDataset& mask,
                              double sdMm);
// The in-plane 5-point Laplacian where the voxel and its four neighbours lie in the
// mask; 0 elsewhere.
cdiScalarDataset PlaneLaplacian(const cdiScalarDataset& field, const cdiScalarDataset& mask);
// The minimiser of |v - f|^2 / 2 + weight TV(v) over the mask, slice by slice, TV the
// isotropic total variation in voxel units with no flux across the mask's edge
// (Chambolle's projection, J. Math. Imaging Vis. 20 (2004) 89); f outside the mask.
cdiScalarDataset DenoiseTotalVariation(const cdiScalarDataset& f, const cdiScalarDataset& mask,
                                       double weight);
// The mask without its outer band of `band` voxels (in-plane, 4-neighbour erosion).
cdiScalarDataset Interior(const cdiScalarDataset& mask, int band);
// The divergence of a gradient field (gx, gy) through the faces between neighbouring
// mask voxels only (each face's value the mean of its two voxels): the right-hand side
// whose Neumann Poisson solution is the least-squares integral of the gradient.
cdiScalarDataset FaceDivergence(const cdiScalarDataset& gx, const cdiScalarDataset& gy,
                                const cdiScalarDataset& mask);
// The median over the mask's interior of |sin| of the angle between the two currents
// (jx1, jy1) and (jx2, jy2): near 0 when they are parallel and the 2x2 system singular.
double MedianCrossing(const cdiScalarDataset& jx1, const cdiScalarDataset& jy1,
                      const cdiScalarDataset& jx2, const cdiScalarDataset& jy2,
                      const cdiScalarDataset& interior);
} // namespace cdiHarmonicBzSteps

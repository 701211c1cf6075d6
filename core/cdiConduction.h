// The forward model of a conductor on the voxel grid: the potential and current density of
// currents injected through electrodes, and the Poisson solve that shares its machinery.
#pragma once

#include <string>
#include <vector>

#include "cdiScalarDataset.h"

// One electrode: a voxel (indices) inside the mask and the current entering the
// object there, in A (negative: leaving). The currents of one solve sum to 0.
struct cdiElectrode {
    int x = 0, y = 0, z = 0;
    double current = 0.0;
};

// How the conjugate gradients are preconditioned: the diagonal (Jacobi; the default) or
// Eigen's incomplete Cholesky factor, which halves the iterations but costs more than it
// saves: 1.3 s against 2.2 s of CPU for a 128 x 128 x 16 cylinder.
enum class cdiConductionPreconditioner { Diagonal, IncompleteCholesky };

struct cdiConductionOptions {
    double tolerance = 1e-10; // relative residual at which the iteration stops
    int maxIterations = 20000;
    bool slicesAlone =
        false; // true: each slice is solved as its own 2-D problem (an object uniform along z)
    int threads = 1;
    cdiConductionPreconditioner preconditioner = cdiConductionPreconditioner::Diagonal;
};

struct cdiConductionResult {
    bool ok = false;
    // One line saying why, when !ok (no electrode inside the mask, currents that do not
    // sum to 0, sigma <= 0 inside, not converged, ...).
    std::string error;
    cdiScalarDataset
        potential; // V; 0 outside the mask; mean 0 over the mask (per slice when slicesAlone)
    cdiScalarDataset jx, jy,
        jz; // A/m^2, -sigma grad u at voxel centres; 0 outside the mask (jz 0 when slicesAlone)
    int iterations = 0;
    double relativeResidual = 0.0;
};

// Solves div(sigma grad u) + s = 0 on the voxel grid of sigma (its spacings, metres):
// finite volumes on the 7-point (5-point when slicesAlone) stencil, the conductance
// between two neighbouring mask voxels from the harmonic mean of their sigma, no
// current through the mask's boundary, the electrodes' currents as sources s in
// their voxels. sigma in S/m (> 0 inside the mask); mask: nonzero inside.
cdiConductionResult cdiSolveConduction(const cdiScalarDataset& sigma, const cdiScalarDataset& mask,
                                       const std::vector<cdiElectrode>& electrodes,
                                       const cdiConductionOptions& options = {});

enum class cdiPoissonBoundary { Dirichlet, Neumann };

struct cdiPoissonResult {
    bool ok = false;
    std::string error;
    cdiScalarDataset value;
    int iterations = 0;
    double relativeResidual = 0.0;
};

// Solves lap(v) = rhs inside the mask on the voxel grid of rhs (its spacings; 5-point per
// slice when options.slicesAlone, else 7-point). Dirichlet: v = 0 on the voxels just outside
// the mask. Neumann: no flux through the mask's edge; rhs's mean over the mask is removed
// first and v has mean 0 over the mask (per slice when slicesAlone). v is 0 outside the mask.
cdiPoissonResult cdiSolvePoisson(const cdiScalarDataset& rhs, const cdiScalarDataset& mask,
                                 cdiPoissonBoundary boundary,
                                 const cdiConductionOptions& options = {});

// The linear system that cdiSolveConduction solves, for benchmarks against other solvers:
// one unknown per voxel of a mask component with an electrode, less one pinned voxel per
// component; the symmetric matrix in compressed rows (all entries, both triangles) and the
// right-hand side (A). On refused inputs error holds the reason and the system is empty.
struct cdiConductionSystem {
    std::string error;
    int unknowns = 0;
    std::vector<int> rowStart; // unknowns + 1 offsets into column and value
    std::vector<int> column;
    std::vector<double> value;
    std::vector<double> rhs;
};
cdiConductionSystem cdiConductionSystemOf(const cdiScalarDataset& sigma,
                                          const cdiScalarDataset& mask,
                                          const std::vector<cdiElectrode>& electrodes,
                                          const cdiConductionOptions& options = {});

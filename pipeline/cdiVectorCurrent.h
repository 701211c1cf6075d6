// The whole current density from the three field maps: Jx, Jy, |J|, the divergence, and
// their noise.
#pragma once

#include "cdiScalarDataset.h"

// The derivatives are those of cdiDerivative (value on the minus side minus that on the
// plus side, over the spacing), so each true derivative is the negative of one. Derivatives
// across slices take the volumes' z spacing, the slice thickness of the run: slices are
// taken as touching, so with a gap between slices the thickness to give is the distance
// of the slices' centres. Jx and Jy use the 3 x 3 x 3 templates, smoothed along both
// other axes; the border slices, rows and columns are 0, and with fewer than 3 slices
// (rows, columns) Jx, Jy and the divergence are 0 everywhere.
namespace cdiVectorCurrent {

// Jx = (dBz/dy - dBy/dz) / mu0 and Jy = (dBx/dz - dBz/dx) / mu0, everywhere.
void Components(const cdiScalarDataset& bx, const cdiScalarDataset& by, const cdiScalarDataset& bz,
                cdiScalarDataset& jx, cdiScalarDataset& jy);
// Jz = (dBy/dx - dBx/dy) / mu0 with the in-plane 3 x 3 templates, as the run forms it
// with both sign keys 1 (before its masks).
void InPlaneJz(const cdiScalarDataset& bx, const cdiScalarDataset& by, cdiScalarDataset& jz);
// |J| = sqrt(Jx^2 + Jy^2 + Jz^2).
void Magnitude(const cdiScalarDataset& jx, const cdiScalarDataset& jy, const cdiScalarDataset& jz,
               cdiScalarDataset& magnitude);
// div J = dJx/dx + dJy/dy + dJz/dz with the 3 x 3 x 3 templates.
void Divergence(const cdiScalarDataset& jx, const cdiScalarDataset& jy, const cdiScalarDataset& jz,
                cdiScalarDataset& divergence);

// Variances of Jx and Jy from those of independent field maps (the z derivatives'
// templates included).
void ComponentVariances(const cdiScalarDataset& varBx, const cdiScalarDataset& varBy,
                        const cdiScalarDataset& varBz, cdiScalarDataset& varJx,
                        cdiScalarDataset& varJy);
// The variance of the divergence of (Jx, Jy from Components, Jz from InPlaneJz) from
// those of independent field maps: each map's weights in the divergence, found by
// putting a unit value through the same computation, squared and summed over the
// neighbours they reach. Voxels within 2 of the border are 0, as the divergence is.
void DivergenceVariance(const cdiScalarDataset& varBx, const cdiScalarDataset& varBy,
                        const cdiScalarDataset& varBz, cdiScalarDataset& varDivergence);

// The field maps of a run are unwrapped slice by slice, each slice's regions to a whole
// number of periods of its own. Before a derivative across slices, each slice is moved by
// the whole number of periods that brings its mean over the voxels it shares with the
// slice below (inside both masks) closest to that slice's: right as long as the true
// field changes by less than half a period from slice to slice over those voxels. Every
// voxel of the slice that is not 0 moves, inside the mask given or not.
void MatchSlicePeriods(cdiScalarDataset& field, const cdiScalarDataset& mask, double period);

// Voxels of mask (1 or 0) whose neighbours one slice up and down are inside mask too;
// the first and last slice are outside.
void ErodeAcrossSlices(cdiScalarDataset& mask);

} // namespace cdiVectorCurrent

// The whole current density from the three field maps: Jx, Jy, |J|, the divergence, and
// their noise.
#include "cdiVectorCurrent.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "cdiConstants.h"
#include "cdiDerivative.h"

namespace {

// Whether the 3 x 3 x 3 templates fit the volume at all; when they do not, what they give
// is 0 everywhere, without the engine's error line in the run's log.
bool TemplateFits(const cdiScalarDataset& volume)
{
    return volume.GetNx() >= 3 && volume.GetNy() >= 3 && volume.GetNz() >= 3;
}

cdiScalarDataset Zeros(const cdiScalarDataset& like)
{
    return cdiScalarDataset(like.GetNx(), like.GetNy(), like.GetNz(), like.Getdelx(),
                            like.Getdely(), like.Getdelz());
}

// The derivative (minus side minus plus side) of volume along axis, a new volume.
cdiScalarDataset Derivative(const cdiScalarDataset& volume, char axis, int dimensions)
{
    if (dimensions == 3 && !TemplateFits(volume))
        return Zeros(volume);
    cdiScalarDataset result(volume);
    cdiDerivative engine;
    engine.SetSize(volume.GetNx(), volume.GetNy(), volume.GetNz());
    engine.derivative(result, axis, dimensions, false);
    return result;
}

// The same for a volume of variances.
cdiScalarDataset Variance(const cdiScalarDataset& variances, char axis, int dimensions)
{
    if (dimensions == 3 && !TemplateFits(variances))
        return Zeros(variances);
    cdiScalarDataset result(variances);
    cdiDerivative engine;
    engine.SetSize(variances.GetNx(), variances.GetNy(), variances.GetNz());
    engine.variance(result, axis, dimensions, false);
    return result;
}

// out becomes value, whatever sizes it had.
void Take(cdiScalarDataset& out, cdiScalarDataset value)
{
    out.Swap(value);
}

// sum += addend, voxel by voxel (equal sizes).
void Add(cdiScalarDataset& sum, const cdiScalarDataset& addend)
{
    double* s = sum.Data();
    const double* a = addend.Data();
    for (std::size_t i = 0; i < sum.Size(); ++i)
        s[i] += a[i];
}

// (a - b) / mu0 into out, voxel by voxel.
void DifferenceOverMu0(const cdiScalarDataset& a, const cdiScalarDataset& b, cdiScalarDataset& out)
{
    Take(out, a);
    out -= b;
    out /= cdiConstants::Mu0;
}

// Side of the volume a unit value is put through the divergence in: its weights reach
// two voxels (a derivative of a derivative) each way.
constexpr int ImpulseSize = 7;
constexpr int ImpulseCentre = 3;
constexpr int DivergenceReach = 2;

} // namespace

namespace cdiVectorCurrent {

void Components(const cdiScalarDataset& bx, const cdiScalarDataset& by, const cdiScalarDataset& bz,
                cdiScalarDataset& jx, cdiScalarDataset& jy)
{
    // With D the engine's derivative, the negative of the true one:
    // Jx = (D_z By - D_y Bz) / mu0, Jy = (D_x Bz - D_z Bx) / mu0.
    DifferenceOverMu0(Derivative(by, 'z', 3), Derivative(bz, 'y', 3), jx);
    DifferenceOverMu0(Derivative(bz, 'x', 3), Derivative(bx, 'z', 3), jy);
}

void InPlaneJz(const cdiScalarDataset& bx, const cdiScalarDataset& by, cdiScalarDataset& jz)
{
    DifferenceOverMu0(Derivative(bx, 'y', 2), Derivative(by, 'x', 2), jz);
}

void Magnitude(const cdiScalarDataset& jx, const cdiScalarDataset& jy, const cdiScalarDataset& jz,
               cdiScalarDataset& magnitude)
{
    Take(magnitude, jx);
    double* m = magnitude.Data();
    for (std::size_t i = 0; i < magnitude.Size(); ++i) {
        const double x = jx.Data()[i], y = jy.Data()[i], z = jz.Data()[i];
        m[i] = std::sqrt(x * x + y * y + z * z);
    }
}

void Divergence(const cdiScalarDataset& jx, const cdiScalarDataset& jy, const cdiScalarDataset& jz,
                cdiScalarDataset& divergence)
{
    // div J = -(D_x Jx + D_y Jy + D_z Jz).
    Take(divergence, Derivative(jx, 'x', 3));
    Add(divergence, Derivative(jy, 'y', 3));
    Add(divergence, Derivative(jz, 'z', 3));
    divergence *= -1.0;
}

void ComponentVariances(const cdiScalarDataset& varBx, const cdiScalarDataset& varBy,
                        const cdiScalarDataset& varBz, cdiScalarDataset& varJx,
                        cdiScalarDataset& varJy)
{
    const double mu2 = cdiConstants::Mu0 * cdiConstants::Mu0;
    Take(varJx, Variance(varBy, 'z', 3));
    Add(varJx, Variance(varBz, 'y', 3));
    varJx /= mu2;
    Take(varJy, Variance(varBz, 'x', 3));
    Add(varJy, Variance(varBx, 'z', 3));
    varJy /= mu2;
}

void DivergenceVariance(const cdiScalarDataset& varBx, const cdiScalarDataset& varBy,
                        const cdiScalarDataset& varBz, cdiScalarDataset& varDivergence)
{
    const int nx = varBx.GetNx(), ny = varBx.GetNy(), nz = varBx.GetNz();
    Take(varDivergence,
         cdiScalarDataset(nx, ny, nz, varBx.Getdelx(), varBx.Getdely(), varBx.Getdelz()));
    const cdiScalarDataset* variances[3] = {&varBx, &varBy, &varBz};
    for (int component = 0; component < 3; ++component) {
        // The weights of this field map: the divergence of a unit value at the centre.
        cdiScalarDataset impulse[3];
        for (cdiScalarDataset& field : impulse)
            field.SetSize(ImpulseSize, ImpulseSize, ImpulseSize, varBx.Getdelx(), varBx.Getdely(),
                          varBx.Getdelz());
        impulse[component].SetValue(ImpulseCentre, ImpulseCentre, ImpulseCentre, 1.0);
        cdiScalarDataset jx, jy, jz, divergence;
        Components(impulse[0], impulse[1], impulse[2], jx, jy);
        InPlaneJz(impulse[0], impulse[1], jz);
        Divergence(jx, jy, jz, divergence);
        struct Weight {
            int dx, dy, dz;
            double squared;
        };
        std::vector<Weight> weights;
        for (int z = 0; z < ImpulseSize; ++z)
            for (int y = 0; y < ImpulseSize; ++y)
                for (int x = 0; x < ImpulseSize; ++x) {
                    const double w = divergence.GetValue(x, y, z);
                    if (w != 0.0)
                        weights.push_back(
                            {x - ImpulseCentre, y - ImpulseCentre, z - ImpulseCentre, w * w});
                }
        // The divergence at v takes the map at v - offset with the weight at offset.
        const cdiScalarDataset& variance = *variances[component];
        for (int z = DivergenceReach; z < nz - DivergenceReach; ++z)
            for (int y = DivergenceReach; y < ny - DivergenceReach; ++y)
                for (int x = DivergenceReach; x < nx - DivergenceReach; ++x) {
                    double sum = 0.0;
                    for (const Weight& w : weights)
                        sum += w.squared * variance.GetValue(x - w.dx, y - w.dy, z - w.dz);
                    varDivergence.SetValue(x, y, z, varDivergence.GetValue(x, y, z) + sum);
                }
    }
}

void MatchSlicePeriods(cdiScalarDataset& field, const cdiScalarDataset& mask, double period)
{
    if (!(period > 0.0) || !std::isfinite(period))
        return;
    const int nx = field.GetNx(), ny = field.GetNy(), nz = field.GetNz();
    for (int z = 1; z < nz; ++z) {
        double sum = 0.0;
        long long count = 0;
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                if (mask.GetValue(x, y, z) == 1.0 && mask.GetValue(x, y, z - 1) == 1.0) {
                    sum += field.GetValue(x, y, z) - field.GetValue(x, y, z - 1);
                    ++count;
                }
        if (count == 0)
            continue;
        const double periods = std::round(sum / count / period);
        if (periods == 0.0 || !std::isfinite(periods))
            continue;
        // The whole slice moves, also where the mask given is smaller than the field's
        // (an eroded one); the field's 0 outside its own mask stays.
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                if (field.GetValue(x, y, z) != 0.0)
                    field.SetValue(x, y, z, field.GetValue(x, y, z) - periods * period);
    }
}

void ErodeAcrossSlices(cdiScalarDataset& mask)
{
    const cdiScalarDataset original(mask);
    const int nx = mask.GetNx(), ny = mask.GetNy(), nz = mask.GetNz();
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const bool inside = z > 0 && z + 1 < nz && original.GetValue(x, y, z) == 1.0 &&
                                    original.GetValue(x, y, z - 1) == 1.0 &&
                                    original.GetValue(x, y, z + 1) == 1.0;
                mask.SetValue(x, y, z, inside ? 1.0 : 0.0);
            }
}

} // namespace cdiVectorCurrent

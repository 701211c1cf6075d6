// The forward model's solver: finite volumes on the voxel grid, solved by Eigen's
// preconditioned conjugate gradients; the Poisson solve on the same machinery.
#include "cdiConduction.h"

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// The electrodes' currents count as summing to 0 when their sum is at most this fraction
// of the sum of their magnitudes (currents written in decimal do not cancel exactly).
constexpr double kCurrentSumTolerance = 1e-9;

using SparseMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

std::string Format(const char* format, double a, double b = 0.0, double c = 0.0, double d = 0.0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

std::string VoxelText(int x, int y, int z)
{
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ")";
}

// The voxel grid and which voxels take part.
struct Grid {
    int nx = 0, ny = 0, nz = 0;
    double dx = 1.0, dy = 1.0, dz = 1.0;
    bool slicesAlone = false;
    std::size_t Size() const
    {
        return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) *
               static_cast<std::size_t>(nz);
    }
    std::size_t Index(int x, int y, int z) const
    {
        return static_cast<std::size_t>(x) +
               static_cast<std::size_t>(nx) *
                   (static_cast<std::size_t>(y) + static_cast<std::size_t>(ny) * z);
    }
    int Axes() const { return slicesAlone ? 2 : 3; }
    // The face's area over the distance of the two centres, along an axis (0 x, 1 y, 2 z).
    double Geometric(int axis) const
    {
        if (axis == 0)
            return dy * dz / dx;
        if (axis == 1)
            return dx * dz / dy;
        return dx * dy / dz;
    }
    double Spacing(int axis) const { return axis == 0 ? dx : (axis == 1 ? dy : dz); }
};

// The neighbour of (x, y, z) one step along axis in direction step (+1 or -1), or false when
// it lies outside the grid.
bool Neighbour(const Grid& g, int x, int y, int z, int axis, int step, std::size_t& index)
{
    int c[3] = {x, y, z};
    c[axis] += step;
    const int n[3] = {g.nx, g.ny, g.nz};
    if (c[axis] < 0 || c[axis] >= n[axis])
        return false;
    index = g.Index(c[0], c[1], c[2]);
    return true;
}

// The mask's connected parts (faces shared; within a slice when slices stand alone), numbered
// in storage order of their first voxel; -1 outside the mask.
std::vector<int> Components(const Grid& g, const std::vector<char>& inside, int& count)
{
    std::vector<int> label(g.Size(), -1);
    std::vector<std::size_t> stack;
    count = 0;
    for (int z = 0; z < g.nz; ++z)
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x) {
                const std::size_t start = g.Index(x, y, z);
                if (!inside[start] || label[start] >= 0)
                    continue;
                label[start] = count;
                stack.assign(1, start);
                while (!stack.empty()) {
                    const std::size_t i = stack.back();
                    stack.pop_back();
                    const int cx = static_cast<int>(i % static_cast<std::size_t>(g.nx));
                    const int cy = static_cast<int>((i / static_cast<std::size_t>(g.nx)) %
                                                    static_cast<std::size_t>(g.ny));
                    const int cz = static_cast<int>(
                        i / (static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.ny)));
                    for (int axis = 0; axis < g.Axes(); ++axis)
                        for (int step = -1; step <= 1; step += 2) {
                            std::size_t n = 0;
                            if (Neighbour(g, cx, cy, cz, axis, step, n) && inside[n] &&
                                label[n] < 0) {
                                label[n] = count;
                                stack.push_back(n);
                            }
                        }
                }
                ++count;
            }
    return label;
}

// The equations of one solve: per voxel its unknown's number (-1: none, its value is 0:
// outside the mask, in a part that is not solved, or pinned), the matrix and right-hand side.
struct System {
    std::vector<int> unknown;
    int unknowns = 0;
    SparseMatrix matrix;
    Eigen::VectorXd rhs;
};

// Numbers the unknowns: every voxel of a solved part, less its first voxel where pinned.
void NumberUnknowns(const Grid& g, const std::vector<int>& component,
                    const std::vector<char>& solved, bool pin, System& system)
{
    system.unknown.assign(g.Size(), -1);
    std::vector<char> pinned(solved.size(), 0);
    int next = 0;
    for (std::size_t i = 0; i < g.Size(); ++i) {
        const int c = component[i];
        if (c < 0 || !solved[static_cast<std::size_t>(c)])
            continue;
        if (pin && !pinned[static_cast<std::size_t>(c)]) {
            pinned[static_cast<std::size_t>(c)] = 1;
            continue;
        }
        system.unknown[i] = next++;
    }
    system.unknowns = next;
}

// Sum over the faces of voxel i of G (u_i - u_n) in rows of the unknowns. conductance(i, n,
// axis) gives the face's conductance between two mask voxels; a face towards a voxel outside
// the mask (or the grid) carries no current, or, with dirichletOutside, joins a voxel of
// value 0 through the geometric conductance.
template <class Conductance>
void AssembleMatrix(const Grid& g, const std::vector<char>& inside, Conductance conductance,
                    bool dirichletOutside, System& system)
{
    std::vector<Eigen::Triplet<double, int>> entries;
    entries.reserve(static_cast<std::size_t>(system.unknowns) * (2 * g.Axes() + 1));
    for (int z = 0; z < g.nz; ++z)
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x) {
                const std::size_t i = g.Index(x, y, z);
                const int row = system.unknown[i];
                if (row < 0)
                    continue;
                double diagonal = 0.0;
                for (int axis = 0; axis < g.Axes(); ++axis)
                    for (int step = -1; step <= 1; step += 2) {
                        std::size_t n = 0;
                        const bool inGrid = Neighbour(g, x, y, z, axis, step, n);
                        if (!inGrid || !inside[n]) {
                            if (dirichletOutside)
                                diagonal += g.Geometric(axis);
                            continue;
                        }
                        const double G = conductance(i, n, axis);
                        diagonal += G;
                        if (system.unknown[n] >= 0)
                            entries.emplace_back(row, system.unknown[n], -G);
                    }
                entries.emplace_back(row, row, diagonal);
            }
    system.matrix.resize(system.unknowns, system.unknowns);
    system.matrix.setFromTriplets(entries.begin(), entries.end());
    system.matrix.makeCompressed();
}

// Eigen's thread count for the matrix products, restored when the solve ends.
class EigenThreads {
  public:
    explicit EigenThreads(int threads) : previous(Eigen::nbThreads())
    {
        Eigen::setNbThreads(threads);
    }
    ~EigenThreads() { Eigen::setNbThreads(previous); }
    EigenThreads(const EigenThreads&) = delete;
    EigenThreads& operator=(const EigenThreads&) = delete;

  private:
    int previous;
};

struct Solution {
    bool ok = false;
    std::string error;
    Eigen::VectorXd x;
    int iterations = 0;
    double relativeResidual = 0.0;
};

template <class Preconditioner>
Solution SolveWith(const System& system, const cdiConductionOptions& options)
{
    Solution solution;
    Eigen::ConjugateGradient<SparseMatrix, Eigen::Lower | Eigen::Upper, Preconditioner> cg;
    cg.setTolerance(options.tolerance);
    cg.setMaxIterations(options.maxIterations);
    cg.compute(system.matrix);
    if (cg.info() != Eigen::Success) {
        solution.error = "the preconditioner of the conductance matrix could not be formed";
        return solution;
    }
    solution.x = cg.solve(system.rhs);
    solution.iterations = static_cast<int>(cg.iterations());
    // The residual of the solution itself, not the iteration's running estimate.
    const double rhsNorm = system.rhs.norm();
    solution.relativeResidual =
        rhsNorm > 0.0 ? (system.rhs - system.matrix * solution.x).norm() / rhsNorm : 0.0;
    if (cg.info() != Eigen::Success || !std::isfinite(solution.relativeResidual)) {
        solution.error =
            Format("the solver did not converge: relative residual %.3g after %.0f iterations "
                   "(tolerance %.3g)",
                   solution.relativeResidual, solution.iterations, options.tolerance);
        return solution;
    }
    solution.ok = true;
    return solution;
}

Solution Solve(const System& system, const cdiConductionOptions& options)
{
    if (system.unknowns == 0 || system.rhs.isZero(0.0)) {
        Solution solution;
        solution.ok = true;
        solution.x = Eigen::VectorXd::Zero(system.unknowns);
        return solution;
    }
    const EigenThreads threads(options.threads);
    if (options.preconditioner == cdiConductionPreconditioner::Diagonal)
        return SolveWith<Eigen::DiagonalPreconditioner<double>>(system, options);
    return SolveWith<Eigen::IncompleteCholesky<double, Eigen::Lower, Eigen::NaturalOrdering<int>>>(
        system, options);
}

// Writes the solution into a volume (0 where there is no unknown) and makes its mean over
// each solved part 0.
cdiScalarDataset Scatter(const Grid& g, const System& system, const Eigen::VectorXd& x,
                         const std::vector<int>& component, const std::vector<char>& solved,
                         int components)
{
    cdiScalarDataset volume(g.nx, g.ny, g.nz, g.dx, g.dy, g.dz);
    double* v = volume.Data();
    std::vector<double> sum(static_cast<std::size_t>(components), 0.0);
    std::vector<double> count(static_cast<std::size_t>(components), 0.0);
    for (std::size_t i = 0; i < g.Size(); ++i) {
        const int c = component[i];
        if (c < 0 || !solved[static_cast<std::size_t>(c)])
            continue;
        v[i] = system.unknown[i] >= 0 ? x[system.unknown[i]] : 0.0;
        sum[static_cast<std::size_t>(c)] += v[i];
        count[static_cast<std::size_t>(c)] += 1.0;
    }
    for (std::size_t i = 0; i < g.Size(); ++i) {
        const int c = component[i];
        if (c >= 0 && solved[static_cast<std::size_t>(c)])
            v[i] -= sum[static_cast<std::size_t>(c)] / count[static_cast<std::size_t>(c)];
    }
    return volume;
}

// The checks both solves share: sizes, spacings, options. Empty when they pass.
std::string CheckCommon(const cdiScalarDataset& values, const char* what,
                        const cdiScalarDataset& mask, const cdiConductionOptions& options)
{
    if (!values.HasData() || values.Size() == 0)
        return std::string("the ") + what + " volume holds no values";
    if (!mask.HasData() || mask.GetNx() != values.GetNx() || mask.GetNy() != values.GetNy() ||
        mask.GetNz() != values.GetNz())
        return "the mask's size " + std::to_string(mask.GetNx()) + " x " +
               std::to_string(mask.GetNy()) + " x " + std::to_string(mask.GetNz()) +
               " differs from the " + what + " volume's " + std::to_string(values.GetNx()) + " x " +
               std::to_string(values.GetNy()) + " x " + std::to_string(values.GetNz());
    const double spacing[3] = {values.Getdelx(), values.Getdely(), values.Getdelz()};
    for (double d : spacing)
        if (!(d > 0.0) || !std::isfinite(d))
            return Format("the voxel spacings %g x %g x %g m must be positive", spacing[0],
                          spacing[1], spacing[2]);
    if (!(options.tolerance > 0.0) || !std::isfinite(options.tolerance))
        return Format("the solver's tolerance %g must be positive", options.tolerance);
    if (options.maxIterations < 1)
        return "the solver's iteration limit " + std::to_string(options.maxIterations) +
               " must be at least 1";
    if (options.threads < 1)
        return "the solver's thread count " + std::to_string(options.threads) +
               " must be at least 1";
    const double* m = mask.Data();
    for (std::size_t i = 0; i < mask.Size(); ++i)
        if (m[i] != 0.0)
            return std::string();
    return "the mask holds no voxel";
}

Grid GridOf(const cdiScalarDataset& volume, bool slicesAlone)
{
    Grid g;
    g.nx = volume.GetNx();
    g.ny = volume.GetNy();
    g.nz = volume.GetNz();
    g.dx = volume.Getdelx();
    g.dy = volume.Getdely();
    g.dz = volume.Getdelz();
    g.slicesAlone = slicesAlone;
    return g;
}

std::vector<char> InsideOf(const cdiScalarDataset& mask)
{
    std::vector<char> inside(mask.Size());
    const double* m = mask.Data();
    for (std::size_t i = 0; i < mask.Size(); ++i)
        inside[i] = m[i] != 0.0 ? 1 : 0;
    return inside;
}

// The forward model's inputs checked and its system assembled.
struct ConductionProblem {
    std::string error;
    Grid grid;
    std::vector<char> inside;
    std::vector<int> component;
    int components = 0;
    std::vector<char> solved;
    System system;
};

ConductionProblem ConductionProblemOf(const cdiScalarDataset& sigma, const cdiScalarDataset& mask,
                                      const std::vector<cdiElectrode>& electrodes,
                                      const cdiConductionOptions& options)
{
    ConductionProblem p;
    p.error = CheckCommon(sigma, "conductivity", mask, options);
    if (!p.error.empty())
        return p;
    p.grid = GridOf(sigma, options.slicesAlone);
    const Grid& g = p.grid;
    p.inside = InsideOf(mask);
    const double* s = sigma.Data();
    for (int z = 0; z < g.nz; ++z)
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x) {
                const std::size_t i = g.Index(x, y, z);
                if (p.inside[i] && (!(s[i] > 0.0) || !std::isfinite(s[i]))) {
                    p.error = Format("the conductivity is %g S/m", s[i]) + " at voxel " +
                              VoxelText(x, y, z) + " inside the mask; it must be positive";
                    return p;
                }
            }
    if (electrodes.empty()) {
        p.error = "no electrode given: the forward model needs a current in and out";
        return p;
    }
    double sum = 0.0, magnitude = 0.0;
    for (std::size_t e = 0; e < electrodes.size(); ++e) {
        const cdiElectrode& el = electrodes[e];
        const std::string name =
            "electrode " + std::to_string(e + 1) + " at voxel " + VoxelText(el.x, el.y, el.z);
        if (el.x < 0 || el.x >= g.nx || el.y < 0 || el.y >= g.ny || el.z < 0 || el.z >= g.nz) {
            p.error = name + " lies outside the " + std::to_string(g.nx) + " x " +
                      std::to_string(g.ny) + " x " + std::to_string(g.nz) + " grid";
            return p;
        }
        if (!p.inside[g.Index(el.x, el.y, el.z)]) {
            p.error = name + " lies outside the mask";
            return p;
        }
        if (!std::isfinite(el.current)) {
            p.error = name + " has no finite current";
            return p;
        }
        sum += el.current;
        magnitude += std::fabs(el.current);
    }
    if (std::fabs(sum) > kCurrentSumTolerance * magnitude) {
        p.error = Format("the electrodes' currents sum to %g A, not 0", sum);
        return p;
    }
    p.component = Components(g, p.inside, p.components);
    // Each part with an electrode is solved; its currents alone must sum to 0.
    std::vector<double> partSum(static_cast<std::size_t>(p.components), 0.0);
    std::vector<double> partMagnitude(static_cast<std::size_t>(p.components), 0.0);
    p.solved.assign(static_cast<std::size_t>(p.components), 0);
    for (const cdiElectrode& el : electrodes) {
        const std::size_t c = static_cast<std::size_t>(p.component[g.Index(el.x, el.y, el.z)]);
        p.solved[c] = 1;
        partSum[c] += el.current;
        partMagnitude[c] += std::fabs(el.current);
    }
    for (std::size_t c = 0; c < partSum.size(); ++c)
        if (std::fabs(partSum[c]) > kCurrentSumTolerance * partMagnitude[c]) {
            p.error = Format("the currents into one connected part of the mask sum to %g A, not 0",
                             partSum[c]) +
                      (options.slicesAlone ? " (each slice stands alone)" : "");
            return p;
        }
    // The potential is fixed only up to a constant per part: its first voxel is pinned at 0
    // (its equation follows from the others, as the part's currents sum to 0).
    NumberUnknowns(g, p.component, p.solved, true, p.system);
    auto conductance = [&](std::size_t a, std::size_t b, int axis) {
        return 2.0 * s[a] * s[b] / (s[a] + s[b]) * g.Geometric(axis);
    };
    AssembleMatrix(g, p.inside, conductance, false, p.system);
    p.system.rhs = Eigen::VectorXd::Zero(p.system.unknowns);
    for (const cdiElectrode& el : electrodes) {
        const int row = p.system.unknown[g.Index(el.x, el.y, el.z)];
        if (row >= 0)
            p.system.rhs[row] += el.current;
    }
    return p;
}

// -sigma grad u at the voxel centres: the mean of the current densities through the voxel's
// two faces along an axis (each from the face's conductance), or the one face's where the
// other neighbour is outside the mask, or 0 where both are.
void CurrentDensity(const ConductionProblem& p, const cdiScalarDataset& sigma,
                    const cdiScalarDataset& potential, cdiConductionResult& result)
{
    const Grid& g = p.grid;
    cdiScalarDataset* out[3] = {&result.jx, &result.jy, &result.jz};
    for (cdiScalarDataset* j : out)
        j->SetSize(g.nx, g.ny, g.nz, g.dx, g.dy, g.dz);
    const double* s = sigma.Data();
    const double* u = potential.Data();
    for (int z = 0; z < g.nz; ++z)
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x) {
                const std::size_t i = g.Index(x, y, z);
                const int c = p.component[i];
                if (c < 0 || !p.solved[static_cast<std::size_t>(c)])
                    continue;
                for (int axis = 0; axis < g.Axes(); ++axis) {
                    double sum = 0.0;
                    int faces = 0;
                    for (int step = -1; step <= 1; step += 2) {
                        std::size_t n = 0;
                        if (!Neighbour(g, x, y, z, axis, step, n) || !p.inside[n])
                            continue;
                        const double face = 2.0 * s[i] * s[n] / (s[i] + s[n]);
                        sum += -face * (u[n] - u[i]) * step / g.Spacing(axis);
                        ++faces;
                    }
                    out[axis]->Data()[i] = faces > 0 ? sum / faces : 0.0;
                }
            }
}

} // namespace

cdiConductionSystem cdiConductionSystemOf(const cdiScalarDataset& sigma,
                                          const cdiScalarDataset& mask,
                                          const std::vector<cdiElectrode>& electrodes,
                                          const cdiConductionOptions& options)
{
    cdiConductionSystem out;
    ConductionProblem p = ConductionProblemOf(sigma, mask, electrodes, options);
    if (!p.error.empty()) {
        out.error = p.error;
        return out;
    }
    const SparseMatrix& A = p.system.matrix;
    out.unknowns = p.system.unknowns;
    out.rowStart.assign(A.outerIndexPtr(), A.outerIndexPtr() + A.outerSize() + 1);
    out.column.assign(A.innerIndexPtr(), A.innerIndexPtr() + A.nonZeros());
    out.value.assign(A.valuePtr(), A.valuePtr() + A.nonZeros());
    out.rhs.assign(p.system.rhs.data(), p.system.rhs.data() + p.system.rhs.size());
    return out;
}

cdiConductionResult cdiSolveConduction(const cdiScalarDataset& sigma, const cdiScalarDataset& mask,
                                       const std::vector<cdiElectrode>& electrodes,
                                       const cdiConductionOptions& options)
{
    cdiConductionResult result;
    ConductionProblem p = ConductionProblemOf(sigma, mask, electrodes, options);
    if (!p.error.empty()) {
        result.error = p.error;
        return result;
    }
    const Solution solution = Solve(p.system, options);
    result.iterations = solution.iterations;
    result.relativeResidual = solution.relativeResidual;
    if (!solution.ok) {
        result.error = solution.error;
        return result;
    }
    cdiScalarDataset potential =
        Scatter(p.grid, p.system, solution.x, p.component, p.solved, p.components);
    result.potential.Swap(potential);
    CurrentDensity(p, sigma, result.potential, result);
    result.ok = true;
    return result;
}

cdiPoissonResult cdiSolvePoisson(const cdiScalarDataset& rhs, const cdiScalarDataset& mask,
                                 cdiPoissonBoundary boundary, const cdiConductionOptions& options)
{
    cdiPoissonResult result;
    result.error = CheckCommon(rhs, "right-hand side", mask, options);
    if (!result.error.empty())
        return result;
    const Grid g = GridOf(rhs, options.slicesAlone);
    const std::vector<char> inside = InsideOf(mask);
    const double* f = rhs.Data();
    for (int z = 0; z < g.nz; ++z)
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x)
                if (inside[g.Index(x, y, z)] && !std::isfinite(f[g.Index(x, y, z)])) {
                    result.error = "the right-hand side is not finite at voxel " +
                                   VoxelText(x, y, z) + " inside the mask";
                    return result;
                }
    int components = 0;
    const std::vector<int> component = Components(g, inside, components);
    const std::vector<char> solved(static_cast<std::size_t>(components), 1);
    const bool neumann = boundary == cdiPoissonBoundary::Neumann;
    // With no flux through the edge a solution exists only when the right-hand side's mean
    // over each connected part is 0, and is fixed up to a constant: the mean is removed and
    // each part's first voxel pinned, as for the forward model.
    std::vector<double> mean(static_cast<std::size_t>(components), 0.0);
    if (neumann) {
        std::vector<double> count(static_cast<std::size_t>(components), 0.0);
        for (std::size_t i = 0; i < g.Size(); ++i)
            if (component[i] >= 0) {
                mean[static_cast<std::size_t>(component[i])] += f[i];
                count[static_cast<std::size_t>(component[i])] += 1.0;
            }
        for (std::size_t c = 0; c < mean.size(); ++c)
            mean[c] /= count[c];
    }
    System system;
    NumberUnknowns(g, component, solved, neumann, system);
    auto conductance = [&](std::size_t, std::size_t, int axis) { return g.Geometric(axis); };
    AssembleMatrix(g, inside, conductance, !neumann, system);
    // The equations are the Laplacian integrated over each voxel: sum G (v_i - v_n) = -rhs V.
    const double volume = g.dx * g.dy * g.dz;
    system.rhs = Eigen::VectorXd::Zero(system.unknowns);
    for (std::size_t i = 0; i < g.Size(); ++i)
        if (system.unknown[i] >= 0)
            system.rhs[system.unknown[i]] =
                -(f[i] - mean[static_cast<std::size_t>(component[i])]) * volume;
    const Solution solution = Solve(system, options);
    result.iterations = solution.iterations;
    result.relativeResidual = solution.relativeResidual;
    if (!solution.ok) {
        result.error = solution.error;
        return result;
    }
    if (neumann) {
        cdiScalarDataset value = Scatter(g, system, solution.x, component, solved, components);
        result.value.Swap(value);
    } else {
        result.value.SetSize(g.nx, g.ny, g.nz, g.dx, g.dy, g.dz);
        for (std::size_t i = 0; i < g.Size(); ++i)
            if (system.unknown[i] >= 0)
                result.value.Data()[i] = solution.x[system.unknown[i]];
    }
    result.ok = true;
    return result;
}

// The current from Bz alone: keys, the leads' field and background, the in-plane and the
// projected current density.
#include "cdiBzCurrent.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "cdiConduction.h"
#include "cdiConstants.h"
#include "cdiDerivative.h"
#include "cdiVariables.h"

namespace cdiBzCurrent {

namespace {

// Joins any streamable parts into one string, printing numbers with up to ten significant digits.
template <typename... Parts> std::string Text(const Parts&... parts)
{
    std::ostringstream text;
    text.precision(10);
    (text << ... << parts);
    return text.str();
}

// Strips spaces, tabs, CR and LF from both ends; an all-blank text gives an empty string.
std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The terms x^i y^j, i + j <= order, at (x, y) scaled to about -1..1.
std::vector<double> Terms(double x, double y, int order)
{
    // Terms are ordered by total degree, then by the power of y. Order 2 gives 1, x, y, x^2, xy,
    // y^2: six terms, the (order+1)(order+2)/2 that RemoveBackground counts.
    std::vector<double> terms;
    for (int total = 0; total <= order; ++total)
        for (int j = 0; j <= total; ++j)
            terms.push_back(std::pow(x, total - j) * std::pow(y, j));
    return terms;
}

// Solves the symmetric positive (semi)definite system a x = b (n x n, row-major) by
// Gaussian elimination with partial pivoting; false when it is singular.
bool Solve(std::vector<double> a, std::vector<double>& b, int n)
{
    // a is taken by value and reduced to upper triangular form. b is reduced alongside it and then
    // overwritten with the solution by back substitution.
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c]))
                pivot = r;
        // A pivot of size 1e-300 or less, or a NaN pivot, marks the system singular.
        if (!(std::fabs(a[pivot * n + c]) > 1e-300))
            return false;
        if (pivot != c) {
            for (int k = 0; k < n; ++k)
                std::swap(a[c * n + k], a[pivot * n + k]);
            std::swap(b[c], b[pivot]);
        }
        for (int r = c + 1; r < n; ++r) {
            const double f = a[r * n + c] / a[c * n + c];
            for (int k = c; k < n; ++k)
                a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    for (int r = n - 1; r >= 0; --r) {
        double s = b[r];
        for (int k = r + 1; k < n; ++k)
            s -= a[r * n + k] * b[k];
        b[r] = s / a[r * n + r];
    }
    return true;
}

// The run's 2-D derivative (value on the minus side minus that on the plus side) of a
// copy of volume.
cdiScalarDataset Derivative(const cdiScalarDataset& volume, char axis, bool variance)
{
    // The derivative works in place, so it is applied to this copy and the input is left
    // unchanged.
    cdiScalarDataset result(volume);
    cdiDerivative derivative;
    derivative.SetSize(volume.GetNx(), volume.GetNy(), volume.GetNz());
    if (variance)
        derivative.variance(result, axis, 2, false);
    else
        derivative.derivative(result, axis, 2, false);
    return result;
}

// A point between voxel centres is not moved to one of them: its current is shared.
constexpr double SpreadRadius = 1.5;
} // namespace

// Spreads one electrode's current over mask voxels of slice 0 near the point p, given in voxels,
// weighted by closeness, and appends the shares to electrodes.
bool ElectrodeSources(const cdiScalarDataset& mask, const std::array<double, 2>& p, double current,
                      std::vector<cdiElectrode>& electrodes, std::string& error)
{
    std::vector<cdiElectrode> shares;
    double total = 0.0;
    // The 5x5 window starting at floor(p - 1.5) covers every voxel within 1.5 of p.
    const int x0 = static_cast<int>(std::floor(p[0] - SpreadRadius));
    const int y0 = static_cast<int>(std::floor(p[1] - SpreadRadius));
    for (int y = y0; y <= y0 + 4; ++y)
        for (int x = x0; x <= x0 + 4; ++x) {
            if (x < 0 || y < 0 || x >= mask.GetNx() || y >= mask.GetNy() ||
                mask.GetValue(x, y, 0) == 0.0)
                continue;
            // Weights fall linearly with distance and vanish at 1.5 voxels. Example: p = (10.5,
            // 20) gives weight 1 to (10, 20) and (11, 20) and about 0.38 to the four voxels at
            // distance 1.12. (9, 20), at exactly 1.5, gets nothing, and only mask voxels count.
            const double weight = SpreadRadius - std::hypot(x - p[0], y - p[1]);
            if (weight > 0.0) {
                // The fourth field holds the weight until the shares are scaled below.
                shares.push_back({x, y, 0, weight});
                total += weight;
            }
        }
    // When no mask voxel is that close, the whole current goes to the nearest mask voxel within
    // ElectrodeReach of the rounded point; if there is none, the electrode is refused.
    if (shares.empty()) {
        int x = 0, y = 0;
        if (!NearestInside(mask, static_cast<int>(std::lround(p[0])),
                           static_cast<int>(std::lround(p[1])), 0, ElectrodeReach, x, y)) {
            error =
                Text("an electrode lies more than ", ElectrodeReach, " voxels outside the object");
            return false;
        }
        shares.push_back({x, y, 0, 1.0});
        total = 1.0;
    }
    for (cdiElectrode& share : shares) {
        // The shares sum to current. With the weights of the example, total is about 3.53, so (10,
        // 20) receives about 28% of the current.
        share.current = current * share.current / total;
        electrodes.push_back(share);
    }
    return true;
}

bool ParsePoint(const std::string& text, Point& point)
{
    std::istringstream in(text);
    // Exactly three finite numbers must parse.
    for (double& value : point)
        if (!(in >> value) || !std::isfinite(value))
            return false;
    std::string rest;
    // True only when nothing but blanks follows the three numbers; any further word rejects the
    // text.
    return !(in >> rest);
}

bool ReadPoints(const std::string& path, std::vector<Point>& points, std::string& error);

bool ParseBackgroundOrder(const std::string& text, int& order)
{
    const std::string value = Trimmed(text);
    // An empty value or "none" means no background fit, stored as order -1.
    if (value.empty() || value == "none") {
        order = -1;
        return true;
    }
    // Otherwise only a single digit from 0 to MaxBackgroundOrder is accepted: "2" gives order 2.
    if (value.size() == 1 && value[0] >= '0' && value[0] <= '0' + MaxBackgroundOrder) {
        order = value[0] - '0';
        return true;
    }
    return false;
}

bool ReadWire(const std::string& path, std::vector<Point>& points, std::string& error)
{
    // points is cleared first and filled only by a swap after a successful read, so it is empty
    // whenever false is returned.
    points.clear();
    std::vector<Point> read;
    if (!ReadPoints(path, read, error))
        return false;
    points.swap(read);
    return true;
}

bool ReadPoints(const std::string& path, std::vector<Point>& points, std::string& error)
{
    // Only a regular file of a sane size: a pipe could hold the run for ever.
    constexpr std::uintmax_t MaxBytes = 16u << 20;
    std::error_code failed;
    // These checks come before opening, so a missing path or a non-regular file never reaches the
    // stream. The error texts are fragments that the caller places after the file's name.
    if (!std::filesystem::exists(path, failed)) {
        error = "cannot be opened";
        return false;
    }
    if (!std::filesystem::is_regular_file(path, failed)) {
        error = "is not a regular file";
        return false;
    }
    const std::uintmax_t bytes = std::filesystem::file_size(path, failed);
    // file_size reports failure through failed instead of throwing. A size over 16 MiB is refused
    // as well.
    if (failed || bytes > MaxBytes) {
        error = failed ? "cannot be read" : "is larger than 16 MiB";
        return false;
    }
    std::ifstream in(path);
    if (!in) {
        error = "cannot be opened";
        return false;
    }
    std::string line;
    int number = 0;
    // A path of many thousand points is no wire of leads; the bound keeps a wrong file short.
    constexpr int MaxPoints = 100000;
    // number counts every line read, blank and comment lines included, so an error names the line
    // as it stands in the file.
    while (std::getline(in, line)) {
        ++number;
        const std::string text = Trimmed(line);
        if (text.empty() || text[0] == '#')
            continue;
        Point point;
        // Only the first 40 characters of the bad line are quoted.
        if (!ParsePoint(text, point)) {
            error = Text("line ", number, " is '", text.substr(0, 40),
                         "', not three numbers x y z in mm");
            return false;
        }
        // The limit is checked before adding, so at most MaxPoints points are kept.
        if (static_cast<int>(points.size()) >= MaxPoints) {
            error = Text("it holds more than ", MaxPoints, " points");
            return false;
        }
        points.push_back(point);
    }
    // Only a stream error fails here; reaching the end of the file is normal.
    if (in.bad()) {
        error = "cannot be read";
        return false;
    }
    // A path needs a start and an end, so fewer than two points is refused.
    if (points.size() < 2) {
        error = Text("it holds ", points.size(), " point", points.size() == 1 ? "" : "s",
                     "; a path needs at least two");
        return false;
    }
    return true;
}

std::array<int, 3> VoxelOf(const Point& mm, double dx, double dy, double dz)
{
    const double spacing[3] = {dx, dy, dz};
    std::array<int, 3> voxel{};
    for (int a = 0; a < 3; ++a) {
        // Millimetres become metres, then the nearest voxel index: 12.3 mm at a spacing of 0.002 m
        // gives 6.15, rounded to 6.
        const double v = std::round(mm[a] / 1000.0 / spacing[a]);
        // A value too large for an int becomes the smallest int, which the bounds check in
        // Problems places outside the images.
        voxel[a] = std::fabs(v) < 1e9 ? static_cast<int>(v) : std::numeric_limits<int>::min();
    }
    return voxel;
}

std::vector<std::string> Problems(const cdiVariables& vars, int nx, int ny, int nz, double dx,
                                  double dy, double dz, const std::string& wirePath, Keys& keys)
{
    // Every problem is collected instead of stopping at the first, so one call reports all bad
    // keys together.
    std::vector<std::string> problems;
    const char* names[2] = {"electrode_a", "electrode_b"};
    const char* values[2] = {vars.electrode_a, vars.electrode_b};
    bool placed[2] = {false, false};
    std::array<int, 3> voxels[2];
    for (int e = 0; e < 2; ++e) {
        // A key that does not parse is reported and skipped, and its voxel is not computed.
        if (!ParsePoint(values[e], keys.electrodeMm[e])) {
            problems.push_back(Text(names[e], " is '", Trimmed(values[e]),
                                    "'; a Bz-only run needs three numbers, x y z in mm, where the "
                                    "current ",
                                    e == 0 ? "enters" : "leaves", "."));
            continue;
        }
        voxels[e] = VoxelOf(keys.electrodeMm[e], dx, dy, dz);
        const int sizes[3] = {nx, ny, nz};
        bool inside = true;
        // Indices must lie in 0..size-1 on each axis. The message gives the reach in mm as (n - 1)
        // times the spacing.
        for (int a = 0; a < 3; ++a)
            inside = inside && voxels[e][a] >= 0 && voxels[e][a] < sizes[a];
        if (!inside) {
            problems.push_back(Text(names[e], " (", Trimmed(values[e]),
                                    " mm) lies outside the images, which reach from 0 to ",
                                    (nx - 1) * dx * 1000.0, ", ", (ny - 1) * dy * 1000.0, ", ",
                                    (nz - 1) * dz * 1000.0, " mm."));
            continue;
        }
        placed[e] = true;
    }
    // Only x and y are compared, so two electrodes at different z above the same in-plane voxel
    // are refused too.
    if (placed[0] && placed[1] && voxels[0][0] == voxels[1][0] && voxels[0][1] == voxels[1][1])
        problems.push_back("electrode_a and electrode_b lie in the same voxel column; the "
                           "current must enter and leave at different places.");
    // The current is stored even when it is invalid; the problem list is what tells the caller.
    keys.current = vars.injected_current;
    // The negated comparison also catches NaN, which compares unequal to 0.
    if (!(vars.injected_current != 0.0) || !std::isfinite(vars.injected_current))
        problems.push_back(Text("injected_current is ", vars.injected_current,
                                "; a Bz-only run needs the current of one cycle in A, finite and "
                                "not 0."));
    if (!ParseBackgroundOrder(vars.bz_background_order, keys.backgroundOrder))
        problems.push_back(Text("bz_background_order is '", vars.bz_background_order,
                                "'; it must be none or a whole number from 0 to ",
                                MaxBackgroundOrder, "."));
    // A wire file is read only when leads_wire_file is set, and it is read from wirePath rather
    // than from the key's text.
    if (vars.leads_wire_file[0] != '\0') {
        std::string why;
        if (!ReadWire(wirePath, keys.wireMm, why))
            problems.push_back(Text("The leads' wire file '", vars.leads_wire_file,
                                    "' (leads_wire_file) ", why, "."));
    }
    return problems;
}

bool NearestInside(const cdiScalarDataset& mask, int x, int y, int z, double reach, int& foundX,
                   int& foundY)
{
    // A square of half-width ceil(reach) around (x, y) in slice z is searched. A mask voxel is
    // accepted only within Euclidean distance reach, and the closest one wins.
    const int r = static_cast<int>(std::ceil(reach));
    // The small epsilon lets a voxel at exactly reach be accepted. On ties the first found is
    // kept, scanning from low y and low x.
    double best = reach * reach + 1e-9;
    bool found = false;
    for (int j = y - r; j <= y + r; ++j)
        for (int i = x - r; i <= x + r; ++i) {
            if (i < 0 || j < 0 || i >= mask.GetNx() || j >= mask.GetNy())
                continue;
            const double d =
                static_cast<double>(i - x) * (i - x) + static_cast<double>(j - y) * (j - y);
            if (mask.GetValue(i, j, z) != 0.0 && d < best) {
                best = d;
                foundX = i;
                foundY = j;
                found = true;
            }
        }
    return found;
}

// In each slice, keeps the connected part of the mask nearest (x, y), grown by a flood fill over
// the four in-plane neighbours. Other pieces of the mask, and slices with no mask voxel within
// ElectrodeReach, stay 0.
cdiScalarDataset ObjectOf(const cdiScalarDataset& mask, int x, int y)
{
    const int nx = mask.GetNx(), ny = mask.GetNy(), nz = mask.GetNz();
    cdiScalarDataset object(nx, ny, nz, mask.Getdelx(), mask.Getdely(), mask.Getdelz());
    std::vector<std::array<int, 2>> stack;
    for (int z = 0; z < nz; ++z) {
        int sx = 0, sy = 0;
        if (!NearestInside(mask, x, y, z, ElectrodeReach, sx, sy))
            continue;
        stack.push_back({sx, sy});
        object.SetValue(sx, sy, z, 1.0);
        // An explicit stack replaces recursion. A voxel is marked before it is pushed, so each
        // voxel is pushed once.
        while (!stack.empty()) {
            const auto [cx, cy] = stack.back();
            stack.pop_back();
            const int next[4][2] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
            for (const auto& n : next)
                if (n[0] >= 0 && n[1] >= 0 && n[0] < nx && n[1] < ny &&
                    mask.GetValue(n[0], n[1], z) != 0.0 && object.GetValue(n[0], n[1], z) == 0.0) {
                    object.SetValue(n[0], n[1], z, 1.0);
                    stack.push_back({n[0], n[1]});
                }
        }
    }
    return object;
}

// A voxel survives only if all nine voxels of its 3x3 in-plane neighbourhood are nonzero. The
// outer ring of each slice is therefore always 0.
cdiScalarDataset Eroded(const cdiScalarDataset& region)
{
    const int nx = region.GetNx(), ny = region.GetNy(), nz = region.GetNz();
    cdiScalarDataset eroded(nx, ny, nz, region.Getdelx(), region.Getdely(), region.Getdelz());
    for (int z = 0; z < nz; ++z)
        for (int y = 1; y + 1 < ny; ++y)
            for (int x = 1; x + 1 < nx; ++x) {
                bool inside = true;
                for (int j = -1; j <= 1 && inside; ++j)
                    for (int i = -1; i <= 1 && inside; ++i)
                        inside = region.GetValue(x + i, y + j, z) != 0.0;
                if (inside)
                    eroded.SetValue(x, y, z, 1.0);
            }
    return eroded;
}

bool RemoveBackground(cdiScalarDataset& field, const cdiScalarDataset& reference,
                      const cdiScalarDataset& within, int order, long long& fitted,
                      std::string& error)
{
    const int nx = field.GetNx(), ny = field.GetNy(), nz = field.GetNz();
    // The term count of a full polynomial of degree order in x and y: order 0 fits one constant
    // per slice, and order 1 fits a plane of three terms.
    const int terms = (order + 1) * (order + 2) / 2;
    fitted = 0;
    // x and y scaled to -1..1 over the slice keep the normal equations well conditioned.
    const auto sx = [&](int x) { return nx > 1 ? 2.0 * x / (nx - 1) - 1.0 : 0.0; };
    const auto sy = [&](int y) { return ny > 1 ? 2.0 * y / (ny - 1) - 1.0 : 0.0; };
    std::vector<std::vector<double>> coefficients(static_cast<std::size_t>(nz));
    // Each slice gets its own least-squares fit, from normal equations summed over the voxels
    // where reference is nonzero.
    for (int z = 0; z < nz; ++z) {
        std::vector<double> normal(static_cast<std::size_t>(terms) * terms, 0.0);
        std::vector<double> right(static_cast<std::size_t>(terms), 0.0);
        long long count = 0;
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                if (reference.GetValue(x, y, z) == 0.0)
                    continue;
                const std::vector<double> t = Terms(sx(x), sy(y), order);
                const double value = field.GetValue(x, y, z);
                for (int r = 0; r < terms; ++r) {
                    right[r] += t[r] * value;
                    for (int c = 0; c < terms; ++c)
                        normal[static_cast<std::size_t>(r) * terms + c] += t[r] * t[c];
                }
                ++count;
            }
        // A slice with fewer reference voxels than terms, or with a singular system, fails the
        // whole removal.
        if (count < terms || !Solve(normal, right, terms)) {
            error = Text("slice ", z, " has ", count,
                         " voxels of signal outside the object, too few to fit a background "
                         "of order ",
                         order);
            return false;
        }
        fitted += count;
        // After Solve, right holds the coefficients in the order Terms produces them.
        coefficients[static_cast<std::size_t>(z)] = right;
    }
    // The fit is subtracted only where within is nonzero; every other voxel of field keeps its
    // value.
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                if (within.GetValue(x, y, z) == 0.0)
                    continue;
                const std::vector<double> t = Terms(sx(x), sy(y), order);
                double background = 0.0;
                for (int r = 0; r < terms; ++r)
                    background += coefficients[static_cast<std::size_t>(z)][r] * t[r];
                field.SetValue(x, y, z, field.GetValue(x, y, z) - background);
            }
    return true;
}

void InPlane(const cdiScalarDataset& bz, const cdiScalarDataset& region, cdiScalarDataset& jx,
             cdiScalarDataset& jy)
{
    // The templates give minus the derivative: dBz/dy = -D_y, dBz/dx = -D_x.
    cdiScalarDataset dy = Derivative(bz, 'y', false), dx = Derivative(bz, 'x', false);
    // Swapping moves the derivative volumes into the outputs without copying them.
    jx.Swap(dy);
    // Jx = (1/mu0) dBz/dy. Because the template gives -dBz/dy, the factor is negative. Multiplying
    // by region then scales each voxel by its region value.
    jx *= -1.0 / cdiConstants::Mu0;
    jx *= region;
    jy.Swap(dx);
    // Jy = -(1/mu0) dBz/dx, which is +D_x/mu0.
    jy *= 1.0 / cdiConstants::Mu0;
    jy *= region;
}

void InPlaneVariance(const cdiScalarDataset& varBz, const cdiScalarDataset& region,
                     cdiScalarDataset& varJx, cdiScalarDataset& varJy)
{
    // A variance scales by the square of the factor, so the sign that separates Jx from Jy drops
    // out.
    const double scale = 1.0 / (cdiConstants::Mu0 * cdiConstants::Mu0);
    // The variance form of each template is applied to Bz's variance, giving the variance of the
    // matching current component.
    cdiScalarDataset dy = Derivative(varBz, 'y', true), dx = Derivative(varBz, 'x', true);
    varJx.Swap(dy);
    varJx *= scale;
    varJx *= region;
    varJy.Swap(dx);
    varJy *= scale;
    varJy *= region;
}

void Magnitude(const cdiScalarDataset& jx, const cdiScalarDataset& jy, cdiScalarDataset& magnitude)
{
    // The copy only gives magnitude jx's sizes and spacing; every value is then overwritten.
    cdiScalarDataset copy(jx);
    magnitude.Swap(copy);
    double* m = magnitude.Data();
    for (std::size_t i = 0; i < magnitude.Size(); ++i)
        m[i] = std::hypot(jx.Data()[i], jy.Data()[i]);
}

void MagnitudeVariance(const cdiScalarDataset& jx, const cdiScalarDataset& jy,
                       const cdiScalarDataset& varJx, const cdiScalarDataset& varJy,
                       cdiScalarDataset& varMagnitude)
{
    cdiScalarDataset copy(varJx);
    varMagnitude.Swap(copy);
    double* v = varMagnitude.Data();
    for (std::size_t i = 0; i < varMagnitude.Size(); ++i) {
        // First-order propagation: with u the unit direction of (Jx, Jy), var|J| = ux^2 var Jx +
        // uy^2 var Jy, with no covariance term. Where the current is 0 the direction is undefined,
        // and the result is 0.
        const double m = std::hypot(jx.Data()[i], jy.Data()[i]);
        const double ux = m > 0.0 ? jx.Data()[i] / m : 0.0;
        const double uy = m > 0.0 ? jy.Data()[i] / m : 0.0;
        v[i] = ux * ux * varJx.Data()[i] + uy * uy * varJy.Data()[i];
    }
}

// Slice by slice, computes the current J0 of a uniform conductor between a and b, then a
// correction alpha from the difference between the Laplacian of the measured Bz and the model's
// curl. jx and jy are J0 plus alpha's in-plane curl. The first failing slice ends the call with ok
// false and its error.
Projected ProjectedCurrent(const cdiScalarDataset& bz, const cdiScalarDataset& object,
                           const cdiScalarDataset& region, const std::array<double, 2>& a,
                           const std::array<double, 2>& b, double current, int threads)
{
    Projected result;
    const int nx = bz.GetNx(), ny = bz.GetNy(), nz = bz.GetNz();
    const double dx = bz.Getdelx(), dy = bz.Getdely(), dz = bz.Getdelz();
    result.jx0.SetSize(nx, ny, nz, dx, dy, dz);
    result.jy0.SetSize(nx, ny, nz, dx, dy, dz);
    cdiScalarDataset alpha(nx, ny, nz, dx, dy, dz);
    // Erosion keeps the Laplacian and curl stencils below inside the object.
    const cdiScalarDataset interior = Eroded(object);
    const std::size_t slice = static_cast<std::size_t>(nx) * ny;
    cdiConductionOptions options;
    options.slicesAlone = true;
    options.threads = threads;
    for (int z = 0; z < nz; ++z) {
        cdiScalarDataset sigma(nx, ny, 1, dx, dy, dz), mask(nx, ny, 1, dx, dy, dz);
        // Each slice is solved as a separate 2-D problem, with its mask and conductivity copied
        // out of the object.
        for (std::size_t i = 0; i < slice; ++i)
            if (object.Data()[z * slice + i] != 0.0) {
                mask.Data()[i] = 1.0;
                sigma.Data()[i] = 1.0; // the current does not depend on a uniform value
            }
        // The object is uniform along z: each slice carries its share of the current.
        const double share = current / nz;
        std::vector<cdiElectrode> electrodes;
        std::string why;
        // a gets +share and b gets -share, so each slice's sources sum to 0. Both calls append to
        // the same list.
        if (!ElectrodeSources(mask, a, share, electrodes, why) ||
            !ElectrodeSources(mask, b, -share, electrodes, why)) {
            result.error = Text(why, " in slice ", z);
            return result;
        }
        const cdiConductionResult model = cdiSolveConduction(sigma, mask, electrodes, options);
        if (!model.ok) {
            result.error = Text("the uniform model of slice ", z, ": ", model.error);
            return result;
        }
        // iterations reports the largest count that any single solve needed.
        result.iterations = std::max(result.iterations, model.iterations);
        // lap(Bz - Bz0) with Bz0 = mu0 psi0: lap(Bz0) = -mu0 curl(J0), both by central
        // differences inside the eroded object, whose neighbours are all in the object.
        cdiScalarDataset rhs(nx, ny, 1, dx, dy, dz), inside(nx, ny, 1, dx, dy, dz);
        // field points at slice z of bz; jx0 and jy0 point at the 2-D model's single slice.
        const double* field = bz.Data() + z * slice;
        const double* jx0 = model.jx.Data();
        const double* jy0 = model.jy.Data();
        for (int y = 1; y + 1 < ny; ++y)
            for (int x = 1; x + 1 < nx; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * nx + x;
                // Interior voxels never lie on the slice border, and all their neighbours are in
                // the object, so i±1 and i±nx stay inside both the slice and the object.
                if (interior.Data()[z * slice + i] == 0.0)
                    continue;
                inside.Data()[i] = 1.0;
                // Five-point Laplacian of the measured Bz, using the x and y spacings.
                const double lapBz = (field[i - 1] - 2.0 * field[i] + field[i + 1]) / (dx * dx) +
                                     (field[i - nx] - 2.0 * field[i] + field[i + nx]) / (dy * dy);
                const double curl = (jy0[i + 1] - jy0[i - 1]) / (2.0 * dx) -
                                    (jx0[i + nx] - jx0[i - nx]) / (2.0 * dy);
                // Outside interior, rhs stays 0, and inside marks the voxels where alpha is
                // solved.
                rhs.Data()[i] = lapBz + cdiConstants::Mu0 * curl;
            }
        const cdiPoissonResult solved =
            cdiSolvePoisson(rhs, inside, cdiPoissonBoundary::Dirichlet, options);
        if (!solved.ok) {
            result.error = Text("alpha of slice ", z, ": ", solved.error);
            return result;
        }
        result.iterations = std::max(result.iterations, solved.iterations);
        // The slice's model current and alpha are copied into the volumes at offset z * slice.
        for (std::size_t i = 0; i < slice; ++i) {
            result.jx0.Data()[z * slice + i] = jx0[i];
            result.jy0.Data()[z * slice + i] = jy0[i];
            alpha.Data()[z * slice + i] = solved.value.Data()[i];
        }
    }
    // J_P = J0 + (1/mu0)(dalpha/dy, -dalpha/dx), the derivatives as method (a) takes them.
    InPlane(alpha, region, result.jx, result.jy);
    // J0 is added only where region is nonzero, so jx and jy stay at InPlane's region-scaled
    // values everywhere else.
    for (std::size_t i = 0; i < region.Size(); ++i)
        if (region.Data()[i] != 0.0) {
            result.jx.Data()[i] += result.jx0.Data()[i];
            result.jy.Data()[i] += result.jy0.Data()[i];
        }
    result.ok = true;
    return result;
}

} // namespace cdiBzCurrent

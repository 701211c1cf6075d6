// The volume type: storage, voxel-wise arithmetic, rotation, cyclic shift, rounding.
#include "cdiScalarDataset.h"
#include "cdiLog.h"
#include "cdiThreads.h"

#include <climits>
#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

// A default dataset owns one zeroed value rather than no buffer.
cdiScalarDataset::cdiScalarDataset() : data(new double[1]()) {}

cdiScalarDataset::cdiScalarDataset(int nx_, int ny_, int nz_, double delx_, double dely_,
                                   double delz_)
    : delx(delx_), dely(dely_), delz(delz_)
{
    // Zero-filled; an invalid size is logged and leaves the sizes at 0.
    Allocate(nx_, ny_, nz_, true);
}

cdiScalarDataset::cdiScalarDataset(int nx_, int ny_, int nz_, double delx_, double dely_,
                                   double delz_, Uninitialised)
    : delx(delx_), dely(dely_), delz(delz_)
{
    // Values are left unset, for callers that write every voxel before reading any.
    Allocate(nx_, ny_, nz_, false);
}

void cdiScalarDataset::Allocate(int nx_, int ny_, int nz_, bool zeroed)
{
    // CheckSize has already logged the error; the sizes become 0 and no buffer is made.
    if (!CheckSize(nx_, ny_, nz_)) {
        nx = ny = nz = 0;
        return;
    }
    nx = nx_;
    ny = ny_;
    nz = nz_;
    // The () value-initialises every voxel to 0.0; the bare new leaves them unset.
    data.reset(zeroed ? new double[Size()]() : new double[Size()]);
}

// Takes over the buffer; other keeps its sizes but no longer owns the values.
cdiScalarDataset::cdiScalarDataset(cdiScalarDataset&& other) noexcept
    : data(std::move(other.data)), nx(other.nx), ny(other.ny), nz(other.nz), delx(other.delx),
      dely(other.dely), delz(other.delz)
{
}

cdiScalarDataset::cdiScalarDataset(const cdiScalarDataset& other)
    : nx(other.GetNx()), ny(other.GetNy()), nz(other.GetNz()), delx(other.Getdelx()),
      dely(other.Getdely()), delz(other.Getdelz())
{
    // Only a source with values gets a buffer here, filled from the source's values.
    if (other.HasData()) {
        data.reset(new double[Size()]);
        std::copy(other.Data(), other.Data() + Size(), data.get());
    }
}

cdiScalarDataset::~cdiScalarDataset() = default;

void cdiScalarDataset::deleteScalarDataset()
{
    // Frees the values; the sizes and spacings stay as they were.
    data.reset();
}

bool cdiScalarDataset::SetSize(int nx_, int ny_, int nz_, double delx_, double dely_, double delz_)
{
    // The size is checked before anything changes, so on failure the old values, sizes and
    // spacings all stay.
    if (!CheckSize(nx_, ny_, nz_))
        return false;
    data.reset();
    nx = nx_;
    ny = ny_;
    nz = nz_;
    delx = delx_;
    dely = dely_;
    delz = delz_;
    data.reset(new double[Size()]());
    return true;
}

bool cdiScalarDataset::ValidSize(long long nx_, long long ny_, long long nz_)
{
    // For example, 65536 x 65536 x 1 fails at the slice, as 2^32 exceeds INT_MAX.
    if (nx_ <= 0 || ny_ <= 0 || nz_ <= 0)
        return false;
    // Each factor is at most INT_MAX here, so the products below cannot overflow
    // a 64-bit integer before the comparison.
    if (nx_ > INT_MAX || ny_ > INT_MAX || nz_ > INT_MAX)
        return false;
    const long long slice = nx_ * ny_;
    if (slice > INT_MAX)
        return false;
    return slice * nz_ <= INT_MAX;
}

std::string cdiScalarDataset::SizeError(long long nx_, long long ny_, long long nz_)
{
    std::ostringstream text;
    text << "ERROR: Invalid volume size " << nx_ << " x " << ny_ << " x " << nz_
         << " (each size must be positive, at most " << INT_MAX << " voxels in all).";
    return text.str();
}

bool cdiScalarDataset::CheckSize(long long nx_, long long ny_, long long nz_)
{
    if (ValidSize(nx_, ny_, nz_))
        return true;
    // A refused size is logged here once for each call.
    cdiLog::Current().Line(SizeError(nx_, ny_, nz_));
    return false;
}

bool cdiScalarDataset::IsAtLeast(long long nx_, long long ny_, long long nz_) const
{
    // A dataset without values never covers any size, even a smaller one.
    return HasData() && nx >= nx_ && ny >= ny_ && nz >= nz_;
}

bool cdiScalarDataset::CoversSizeSet(long long nx_, long long ny_, long long nz_,
                                     const char* what) const
{
    // On failure the caller's what names the dataset in the logged line.
    if (IsAtLeast(nx_, ny_, nz_))
        return true;
    cdiLog::Current().Line("ERROR: ", what, " dataset of ", nx, " x ", ny, " x ", nz,
                           " is smaller than the size set, ", nx_, " x ", ny_, " x ", nz_, ".");
    return false;
}

bool cdiScalarDataset::Covers(int nx_, int ny_, int nz_, const char* what) const
{
    if (IsAtLeast(nx_, ny_, nz_))
        return true;
    // Unlike CoversSizeSet, the logged line says when the volume has no values at all.
    cdiLog::Current().Line("ERROR: Volume of ", nx, " x ", ny, " x ", nz,
                           (HasData() ? "" : " without values"), " is smaller than the ", what,
                           " size ", nx_, " x ", ny_, " x ", nz_, ".");
    return false;
}

bool cdiScalarDataset::SameSize(const cdiScalarDataset& other) const
{
    // Only the first mismatching axis, in the order x, y, z, is logged.
    if (other.GetNx() != nx) {
        cdiLog::Current().Line("ERROR: mismatch in x");
        return false;
    }
    if (other.GetNy() != ny) {
        cdiLog::Current().Line("ERROR: mismatch in y");
        return false;
    }
    if (other.GetNz() != nz) {
        cdiLog::Current().Line("ERROR: mismatch in z");
        return false;
    }
    return true;
}

cdiScalarDataset cdiScalarDataset::Combine(const cdiScalarDataset& other, Op op) const
{
    // Made zero-filled with this dataset's sizes and spacings first, so a size mismatch or a
    // missing buffer returns zeros rather than partly computed values.
    cdiScalarDataset result(nx, ny, nz, delx, dely, delz);
    if (!SameSize(other) || !HasData() || !other.HasData() || !result.HasData())
        return result;
    const double* a = Data();
    const double* b = other.Data();
    double* r = result.Data();
    const std::size_t n = Size();
    switch (op) {
    case Op::Add:
        for (std::size_t i = 0; i < n; ++i)
            r[i] = a[i] + b[i];
        break;
    case Op::Subtract:
        for (std::size_t i = 0; i < n; ++i)
            r[i] = a[i] - b[i];
        break;
    case Op::Multiply:
        for (std::size_t i = 0; i < n; ++i)
            r[i] = a[i] * b[i];
        break;
    }
    return result;
}

cdiScalarDataset cdiScalarDataset::operator+(const cdiScalarDataset& other) const
{
    return Combine(other, Op::Add);
}

cdiScalarDataset cdiScalarDataset::operator-(const cdiScalarDataset& other) const
{
    return Combine(other, Op::Subtract);
}

cdiScalarDataset cdiScalarDataset::operator*(const cdiScalarDataset& other) const
{
    return Combine(other, Op::Multiply);
}

cdiScalarDataset cdiScalarDataset::operator*(double s) const
{
    // Copy, then scale in place; a dataset without values comes back without values.
    cdiScalarDataset result(*this);
    result *= s;
    return result;
}

cdiScalarDataset cdiScalarDataset::operator/(double s) const
{
    cdiScalarDataset result(*this);
    result /= s;
    return result;
}

cdiScalarDataset& cdiScalarDataset::operator=(const cdiScalarDataset& other)
{
    if (this == &other)
        return *this;
    // Sizes and spacings never change here: a differently sized other is logged by SameSize and
    // ignored, and only values are copied.
    if (!SameSize(other))
        return *this;
    if (HasData() && other.HasData())
        std::copy(other.Data(), other.Data() + Size(), data.get());
    return *this;
}

cdiScalarDataset& cdiScalarDataset::operator=(cdiScalarDataset&& other) noexcept
{
    // The buffer is taken only when sizes match and both hold values; otherwise other keeps its
    // own.
    if (this == &other || !SameSize(other))
        return *this;
    // As the copy: only values are taken, the spacings stay this dataset's own.
    if (HasData() && other.HasData())
        data = std::move(other.data);
    return *this;
}

namespace {
// Applies op(mine[i], theirs[i]) to every voxel of two equally sized datasets.
template <typename Op> void Each(double* mine, const double* theirs, std::size_t n, Op op)
{
    for (std::size_t i = 0; i < n; ++i)
        mine[i] = op(mine[i], theirs[i]);
}
} // namespace

cdiScalarDataset& cdiScalarDataset::operator-=(const cdiScalarDataset& other)
{
    // A mismatch is logged by SameSize and leaves this dataset unchanged; so does a missing buffer
    // on either side.
    if (SameSize(other) && HasData() && other.HasData())
        Each(Data(), other.Data(), Size(), [](double a, double b) { return a - b; });
    return *this;
}

cdiScalarDataset& cdiScalarDataset::operator*=(const cdiScalarDataset& other)
{
    if (SameSize(other) && HasData() && other.HasData())
        Each(Data(), other.Data(), Size(), [](double a, double b) { return a * b; });
    return *this;
}

cdiScalarDataset& cdiScalarDataset::operator*=(double s)
{
    if (HasData())
        for (std::size_t i = 0; i < Size(); ++i)
            data[i] *= s;
    return *this;
}

cdiScalarDataset& cdiScalarDataset::operator/=(double s)
{
    if (HasData())
        for (std::size_t i = 0; i < Size(); ++i)
            data[i] /= s;
    return *this;
}

void cdiScalarDataset::Swap(cdiScalarDataset& other) noexcept
{
    // Unlike assignment, Swap exchanges sizes and spacings too, so datasets of any sizes can trade
    // places.
    std::swap(data, other.data);
    std::swap(nx, other.nx);
    std::swap(ny, other.ny);
    std::swap(nz, other.nz);
    std::swap(delx, other.delx);
    std::swap(dely, other.dely);
    std::swap(delz, other.delz);
}

void cdiScalarDataset::rotate90(int quarterTurns)
{
    // Turns are reduced to 0..3: -1 becomes 3 and 5 becomes 1.
    int q = quarterTurns % 4;
    if (q < 0)
        q += 4;
    if (q == 0 || !HasData())
        return;
    // A half turn keeps the slice's shape, so only odd turns need nx equal to ny.
    if (q % 2 == 1 && nx != ny) {
        cdiLog::Current().Line("ERROR: A quarter-turn rotation needs square slices (", nx, " x ",
                               ny, ").");
        return;
    }
    const int n = nx; // equals ny for the odd cases
    // Slices on the kernels' threads, each with its own copy of the slice at hand.
    cdiThreads::ForBlocks(nz, [&](int first, int last) {
        // Each block copies the slice it is rotating, since the rotation writes over values it
        // still has to read.
        std::vector<double> slice(static_cast<std::size_t>(nx) * ny);
        for (int z = first; z < last; ++z) {
            double* s = data.get() + Index(0, 0, z);
            std::copy(s, s + slice.size(), slice.begin());
            auto old = [&](int x, int y) { return slice[static_cast<std::size_t>(y) * nx + x]; };
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    double v = 0.0;
                    // With q = 1 and n = 4 the new voxel (0, 0) takes the old (3, 0); q = 2
                    // mirrors both axes; q = 3 undoes q = 1.
                    if (q == 1)
                        v = old(n - 1 - y, x);
                    else if (q == 2)
                        v = old(nx - 1 - x, ny - 1 - y);
                    else
                        v = old(y, n - 1 - x);
                    s[static_cast<std::size_t>(y) * nx + x] = v;
                }
        }
    });
}

namespace {
// Shift reduced into 0..n-1 without overflow, whatever the size of the rounded shift.
int ReduceShift(int shift, int n)
{
    // C++ % keeps the sign of shift, so -3 with n = 8 gives -3, which becomes 5.
    int s = shift % n;
    if (s < 0)
        s += n;
    return s;
}

// Rounds d half away from zero and reduces it modulo n; d may be far outside
// the int range, so it is reduced in floating point first.
int ShiftFor(double d, int n)
{
    // An infinite or NaN shift moves nothing.
    if (!std::isfinite(d))
        return 0;
    // std::round is round's rule done exactly; floor(d + 0.5) would round the largest
    // double below 0.5 up to 1.
    const double r = std::round(d);
    // For d = -9.5 and n = 8, r = -10 and m = -2, which ReduceShift turns into 6.
    const double m = std::fmod(r, static_cast<double>(n)); // exact for integral r
    return ReduceShift(static_cast<int>(m), n);
}

// Cyclic shift of n values spaced stride apart: line(i) = old((i - s) mod n).
void ShiftLine(double* first, std::size_t stride, int n, int s, std::vector<double>& scratch)
{
    // Values go to scratch at their new index first, since moving them in place would overwrite
    // ones not yet moved; with n = 4 and s = 1 the old first value lands at index 1.
    scratch.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        scratch[static_cast<std::size_t>((i + s) % n)] =
            first[static_cast<std::size_t>(i) * stride];
    for (int i = 0; i < n; ++i)
        first[static_cast<std::size_t>(i) * stride] = scratch[static_cast<std::size_t>(i)];
}
} // namespace

void cdiScalarDataset::translate(double dx, double dy, double dz)
{
    if (!HasData())
        return;
    // Shifts are whole voxels: 2.5 rounds to 3, and with nx = 8 a shift of -1 becomes 7.
    const int sx = ShiftFor(dx, nx);
    const int sy = ShiftFor(dy, ny);
    const int sz = ShiftFor(dz, nz);
    // Every line is shifted on its own: the rows and columns of each slice on the
    // kernels' threads by slice, the lines along z by row. Each thread keeps its
    // own line of scratch.
    if (sx != 0 || sy != 0)
        cdiThreads::ForBlocks(nz, [&](int first, int last) {
            std::vector<double> scratch;
            for (int z = first; z < last; ++z) {
                // Rows and columns of one slice stay within that slice, so splitting the work by z
                // keeps threads on disjoint voxels.
                if (sx != 0)
                    for (int y = 0; y < ny; ++y)
                        ShiftLine(data.get() + Index(0, y, z), 1, nx, sx, scratch);
                if (sy != 0)
                    for (int x = 0; x < nx; ++x)
                        ShiftLine(data.get() + Index(x, 0, z), static_cast<std::size_t>(nx), ny, sy,
                                  scratch);
            }
        });
    // Lines along z cross every slice, so this pass is split by rows instead and runs after the
    // in-slice pass.
    if (sz != 0)
        cdiThreads::ForBlocks(ny, [&](int first, int last) {
            std::vector<double> scratch;
            for (int y = first; y < last; ++y)
                for (int x = 0; x < nx; ++x)
                    ShiftLine(data.get() + Index(x, y, 0), static_cast<std::size_t>(nx) * ny, nz,
                              sz, scratch);
        });
}

int cdiScalarDataset::round(double v)
{
    // f is the signed fractional part, for example -0.3 for -2.3.
    const double f = v - std::trunc(v);
    double r;
    // Halves round away from zero: 2.5 gives 3, -2.5 gives -3 because |f| is not below 0.5, and
    // -2.3 gives -2.
    if (v > 0 && f >= 0.5)
        r = std::ceil(v);
    else if (v < 0 && std::fabs(f) < 0.5)
        r = std::ceil(v);
    else
        r = std::floor(v);
    // A NaN input stays NaN through the branches above and gives 0.
    if (std::isnan(r))
        return 0;
    // An infinity passes floor unchanged and saturates here: +inf gives INT_MAX.
    if (r < static_cast<double>(INT_MIN) || r > static_cast<double>(INT_MAX))
        return r > 0 ? INT_MAX : INT_MIN; // out-of-range values saturate
    return static_cast<int>(r);
}

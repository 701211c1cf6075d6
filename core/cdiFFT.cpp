// Slice-wise 2-D FFT of k-space volumes, magnitude and phase, binary masks and erosion.
#include "cdiFFT.h"
#include "cdiConstants.h"
#include "cdiLog.h"
#include "cdiThreads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <fftw3.h>

namespace {

constexpr double kTwoPi = cdiConstants::TwoPi;
// 2/sqrt(pi) with pi taken as 3.141592654: the mean of a Rayleigh-distributed noise
// magnitude is sigma*sqrt(pi/2), so this scales the box mean to the noise level.
constexpr double kTwoOverSqrtPi = 1.1283791670218446;
// Lines transformed together in the batched passes of fft2d: 16 doubles per lane keep
// a strip of a 512-row slice (real and imaginary) within 128 KiB.
constexpr unsigned kBatch = 16;

bool IsPowerOfTwo(unsigned n)
{
    return n >= 2 && (n & (n - 1)) == 0;
}

unsigned Log2(unsigned n)
{
    unsigned bits = 0;
    while ((1u << bits) < n)
        ++bits;
    return bits;
}

// Checks that a dataset holds at least nx x ny x nz values; logs one line otherwise.
bool Covers(const cdiScalarDataset& d, unsigned nx, unsigned ny, unsigned nz, const char* what)
{
    return d.CoversSizeSet(nx, ny, nz, what);
}

// Radix-2 butterflies of FFT1D applied to `lanes` independent lines at once. Element i
// of line k is at [i * lanes + k], the lines already in bit-reversed order. Each line
// goes through exactly the operations of FFT1D, so the results are the same bit for bit;
// the inner loop over the lanes walks memory in order and vectorises.
void BatchedButterflies(double* re, double* im, const double* cosT, const double* sinT,
                        unsigned stages, unsigned n, unsigned lanes)
{
    unsigned half = 1, span = 2, step = n / 2;
    for (unsigned s = 0; s < stages; ++s) {
        for (unsigned i = 0; i < n; i += span) {
            double* aRe = re + static_cast<std::size_t>(i) * lanes;
            double* aIm = im + static_cast<std::size_t>(i) * lanes;
            double* bRe = re + static_cast<std::size_t>(i + half) * lanes;
            double* bIm = im + static_cast<std::size_t>(i + half) * lanes;
            for (unsigned k = 0; k < lanes; ++k) {
                const double tRe = bRe[k];
                const double tIm = bIm[k];
                bRe[k] = aRe[k] - tRe;
                bIm[k] = aIm[k] - tIm;
                aRe[k] = aRe[k] + tRe;
                aIm[k] = aIm[k] + tIm;
            }
        }
        if (s > 0) {
            for (unsigned j = 1; j < half; ++j) {
                const double c = cosT[step * j - 1];
                const double sn = sinT[step * j - 1];
                for (unsigned i = j; i < n; i += span) {
                    double* aRe = re + static_cast<std::size_t>(i) * lanes;
                    double* aIm = im + static_cast<std::size_t>(i) * lanes;
                    double* bRe = re + static_cast<std::size_t>(i + half) * lanes;
                    double* bIm = im + static_cast<std::size_t>(i + half) * lanes;
                    for (unsigned k = 0; k < lanes; ++k) {
                        const double tRe = bRe[k] * c - bIm[k] * sn;
                        const double tIm = bRe[k] * sn + bIm[k] * c;
                        bRe[k] = aRe[k] - tRe;
                        bIm[k] = aIm[k] - tIm;
                        aRe[k] = aRe[k] + tRe;
                        aIm[k] = aIm[k] + tIm;
                    }
                }
            }
        }
        step /= 2;
        half *= 2;
        span *= 2;
    }
}

// Four doubles side by side, for the butterflies of four lanes at once. Built as pairs of
// SSE2 instructions by default and as single AVX instructions in the AVX2 copies below;
// every element goes through the same multiplications, additions and subtractions, in
// the same order, as in FFT1D.
using Vec4 = double __attribute__((vector_size(32)));
constexpr unsigned kVecLanes = 4;

// Vectors pass by reference only: a 32-byte vector by value would change the calling
// convention between the plain and the AVX2 builds of the same function.
[[gnu::always_inline]] inline void LoadVec(Vec4& v, const double* p)
{
    std::memcpy(&v, p, sizeof v);
}

[[gnu::always_inline]] inline void StoreVec(double* p, const Vec4& v)
{
    std::memcpy(p, &v, sizeof v);
}

// One radix-2 butterfly on four lanes: b is multiplied by the twiddle (c + i sn) unless
// Plain (the twiddle 1), then a, b = a + t, a - t.
template <bool Plain>
[[gnu::always_inline]] inline void Butterfly(Vec4& aRe, Vec4& aIm, Vec4& bRe, Vec4& bIm, double c,
                                             double sn)
{
    Vec4 tRe = bRe, tIm = bIm;
    if (!Plain) {
        tRe = bRe * c - bIm * sn;
        tIm = bRe * sn + bIm * c;
    }
    bRe = aRe - tRe;
    bIm = aIm - tIm;
    aRe = aRe + tRe;
    aIm = aIm + tIm;
}

// Stage s of the butterflies on Lanes lines held as in BatchedButterflies.
template <unsigned Lanes>
[[gnu::always_inline]] inline void OneStage(double* re, double* im, const double* cosT,
                                            const double* sinT, unsigned n, unsigned s)
{
    const unsigned half = 1u << s, span = 2 * half, step = n / span;
    for (unsigned base = 0; base < n; base += span)
        for (unsigned j = 0; j < half; ++j) {
            double* aRe = re + static_cast<std::size_t>(base + j) * Lanes;
            double* aIm = im + static_cast<std::size_t>(base + j) * Lanes;
            double* bRe = aRe + static_cast<std::size_t>(half) * Lanes;
            double* bIm = aIm + static_cast<std::size_t>(half) * Lanes;
            const double c = j ? cosT[step * j - 1] : 1.0;
            const double sn = j ? sinT[step * j - 1] : 0.0;
            for (unsigned v = 0; v < Lanes; v += kVecLanes) {
                Vec4 ar, ai, br, bi;
                LoadVec(ar, aRe + v);
                LoadVec(ai, aIm + v);
                LoadVec(br, bRe + v);
                LoadVec(bi, bIm + v);
                if (j == 0)
                    Butterfly<true>(ar, ai, br, bi, c, sn);
                else
                    Butterfly<false>(ar, ai, br, bi, c, sn);
                StoreVec(aRe + v, ar);
                StoreVec(aIm + v, ai);
                StoreVec(bRe + v, br);
                StoreVec(bIm + v, bi);
            }
        }
}

// Stages s and s + 1 in one pass: the four elements j, j + half, j + 2 half, j + 3 half
// of a group go through both stages while they are in registers. Stage s pairs (0, 1)
// and (2, 3) with the twiddle of j; stage s + 1 pairs (0, 2) with the twiddle of j and
// (1, 3) with that of j + half. The same butterflies as two separate stages, in an
// order that only changes which independent butterfly comes first.
template <unsigned Lanes, bool FirstPlain>
[[gnu::always_inline]] inline void TwoStagesAt(double* re, double* im, unsigned base, unsigned j,
                                               unsigned half, double c0, double s0, double c1,
                                               double s1, double c2, double s2)
{
    double* p0Re = re + static_cast<std::size_t>(base + j) * Lanes;
    double* p0Im = im + static_cast<std::size_t>(base + j) * Lanes;
    const std::size_t d = static_cast<std::size_t>(half) * Lanes;
    for (unsigned v = 0; v < Lanes; v += kVecLanes) {
        Vec4 r0, i0, r1, i1, r2, i2, r3, i3;
        LoadVec(r0, p0Re + v);
        LoadVec(i0, p0Im + v);
        LoadVec(r1, p0Re + d + v);
        LoadVec(i1, p0Im + d + v);
        LoadVec(r2, p0Re + 2 * d + v);
        LoadVec(i2, p0Im + 2 * d + v);
        LoadVec(r3, p0Re + 3 * d + v);
        LoadVec(i3, p0Im + 3 * d + v);
        Butterfly<FirstPlain>(r0, i0, r1, i1, c0, s0);
        Butterfly<FirstPlain>(r2, i2, r3, i3, c0, s0);
        Butterfly<FirstPlain>(r0, i0, r2, i2, c1, s1);
        Butterfly<false>(r1, i1, r3, i3, c2, s2);
        StoreVec(p0Re + v, r0);
        StoreVec(p0Im + v, i0);
        StoreVec(p0Re + d + v, r1);
        StoreVec(p0Im + d + v, i1);
        StoreVec(p0Re + 2 * d + v, r2);
        StoreVec(p0Im + 2 * d + v, i2);
        StoreVec(p0Re + 3 * d + v, r3);
        StoreVec(p0Im + 3 * d + v, i3);
    }
}

template <unsigned Lanes>
[[gnu::always_inline]] inline void TwoStages(double* re, double* im, const double* cosT,
                                             const double* sinT, unsigned n, unsigned s)
{
    const unsigned half = 1u << s, step0 = n / (2 * half), step1 = step0 / 2;
    for (unsigned base = 0; base < n; base += 4 * half) {
        // j = 0: both butterflies of stage s and the first of stage s + 1 have twiddle 1.
        TwoStagesAt<Lanes, true>(re, im, base, 0, half, 1.0, 0.0, 1.0, 0.0, cosT[step1 * half - 1],
                                 sinT[step1 * half - 1]);
        for (unsigned j = 1; j < half; ++j)
            TwoStagesAt<Lanes, false>(re, im, base, j, half, cosT[step0 * j - 1],
                                      sinT[step0 * j - 1], cosT[step1 * j - 1], sinT[step1 * j - 1],
                                      cosT[step1 * (j + half) - 1], sinT[step1 * (j + half) - 1]);
    }
}

// All stages on Lanes lines: a lone first stage when their number is odd, then pairs.
template <unsigned Lanes>
[[gnu::always_inline]] inline void VectorButterflies(double* re, double* im, const double* cosT,
                                                     const double* sinT, unsigned stages,
                                                     unsigned n)
{
    unsigned s = 0;
    if (stages % 2 == 1) {
        OneStage<Lanes>(re, im, cosT, sinT, n, 0);
        s = 1;
    }
    for (; s + 1 < stages; s += 2)
        TwoStages<Lanes>(re, im, cosT, sinT, n, s);
}

using ButterflyFunction = void (*)(double*, double*, const double*, const double*, unsigned,
                                   unsigned);

template <unsigned Lanes>
void VectorButterfliesBase(double* re, double* im, const double* cosT, const double* sinT,
                           unsigned stages, unsigned n)
{
    VectorButterflies<Lanes>(re, im, cosT, sinT, stages, n);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same code built for AVX2 processors; chosen at run time. No FMA: the target does
// not include it, and multiply-add contraction is off for the whole library.
template <unsigned Lanes>
__attribute__((target("avx2"))) void VectorButterfliesAvx2(double* re, double* im,
                                                           const double* cosT, const double* sinT,
                                                           unsigned stages, unsigned n)
{
    VectorButterflies<Lanes>(re, im, cosT, sinT, stages, n);
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
bool HasAvx2()
{
    return false;
}
#endif

// Whether the AVX2 copies may be used; tests turn it off to run the baseline code.
std::atomic<bool> wideAllowed{true};

template <unsigned Lanes> ButterflyFunction PickButterflies()
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasAvx2() && wideAllowed.load(std::memory_order_relaxed))
        return VectorButterfliesAvx2<Lanes>;
#endif
    return VectorButterfliesBase<Lanes>;
}

// The butterflies of `lanes` lines at once: the vector code for 4, 8 or 16 lanes, the
// plain loop otherwise (lines of 2).
void Butterflies(double* re, double* im, const double* cosT, const double* sinT, unsigned stages,
                 unsigned n, unsigned lanes)
{
    if (lanes == 16)
        PickButterflies<16>()(re, im, cosT, sinT, stages, n);
    else if (lanes == 8)
        PickButterflies<8>()(re, im, cosT, sinT, stages, n);
    else if (lanes == 4)
        PickButterflies<4>()(re, im, cosT, sinT, stages, n);
    else
        BatchedButterflies(re, im, cosT, sinT, stages, n, lanes);
}

// Bit-reversal and twiddle tables of one transform length, built once per fft2d call.
struct AxisTables {
    unsigned bits = 0;
    std::vector<unsigned> rev;
    std::vector<double> cosT, sinT;

    AxisTables(unsigned n, int sign)
        : bits(Log2(n)), rev(n), cosT(std::max(1u, n / 2 - 1)), sinT(std::max(1u, n / 2 - 1))
    {
        cdiFFT::BitReversal(rev.data(), bits, n);
        cdiFFT::WTS(cosT.data(), sinT.data(), static_cast<int>(n), sign);
    }
};

} // namespace

bool cdiFFT::AllowWideInstructions(bool allow)
{
    wideAllowed.store(allow, std::memory_order_relaxed);
    return HasAvx2() && allow;
}

void cdiFFT::SetSize(unsigned nx_, unsigned ny_, unsigned nz_)
{
    nx = nx_;
    ny = ny_;
    nz = nz_;
}

void cdiFFT::BitReversal(unsigned* table, unsigned bits, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        unsigned r = 0;
        for (unsigned j = 0; j < bits; ++j)
            if (i & (1u << j))
                r |= 1u << (bits - 1 - j);
        table[i] = r;
    }
}

void cdiFFT::WTS(double* cosT, double* sinT, int n, int sign)
{
    for (int i = 0; i <= n / 2 - 2; ++i) {
        const double angle = (i + 1) * kTwoPi / n;
        cosT[i] = std::cos(angle);
        sinT[i] = std::sin(angle);
        if (sign == -1)
            sinT[i] = -sinT[i];
    }
}

void cdiFFT::FFT1D(double* re, double* im, const double* cosT, const double* sinT, int stages,
                   int n)
{
    int half = 1, span = 2, step = n / 2;
    for (int s = 0; s < stages; ++s) {
        for (int i = 0; i < n; i += span) {
            const double tRe = re[i + half];
            const double tIm = im[i + half];
            re[i + half] = re[i] - tRe;
            im[i + half] = im[i] - tIm;
            re[i] = re[i] + tRe;
            im[i] = im[i] + tIm;
        }
        if (s > 0) {
            for (int j = 1; j < half; ++j) {
                const double c = cosT[step * j - 1];
                const double sn = sinT[step * j - 1];
                for (int i = j; i < n; i += span) {
                    const double tRe = re[i + half] * c - im[i + half] * sn;
                    const double tIm = re[i + half] * sn + im[i + half] * c;
                    re[i + half] = re[i] - tRe;
                    im[i + half] = im[i] - tIm;
                    re[i] = re[i] + tRe;
                    im[i] = im[i] + tIm;
                }
            }
        }
        step /= 2;
        half *= 2;
        span *= 2;
    }
}

void cdiFFT::Transpose(double* a, int rowLength, int rows)
{
    // Blocked so that both the reads and the writes stay within a few cache lines.
    constexpr int kBlock = 32;
    std::vector<double> scratch(static_cast<std::size_t>(rowLength) * rows);
    for (int r0 = 0; r0 < rows; r0 += kBlock)
        for (int c0 = 0; c0 < rowLength; c0 += kBlock)
            for (int r = r0; r < std::min(rows, r0 + kBlock); ++r)
                for (int c = c0; c < std::min(rowLength, c0 + kBlock); ++c)
                    scratch[static_cast<std::size_t>(c) * rows + r] =
                        a[static_cast<std::size_t>(r) * rowLength + c];
    std::copy(scratch.begin(), scratch.end(), a);
}

void cdiFFT::MakeSlice(const cdiScalarDataset& volume, int z, int nx_, int ny_, double* out)
{
    for (int y = 0; y < ny_; ++y) {
        const double* row = volume.Data() + volume.Index(0, y, z);
        std::copy(row, row + nx_, out + static_cast<std::size_t>(y) * nx_);
    }
}

// The transform of one slice as a plain sequence of steps: tables, rows, transpose,
// columns, transpose back, store with the sign pattern. fft2d computes the same values
// with tables built once per call and batched passes.
void cdiFFT::FFT2D(double* re, double* im, int nx_, int ny_, int z, int sign,
                   cdiScalarDataset& outRe, cdiScalarDataset& outIm)
{
    if (nx_ < 0 || ny_ < 0 || !IsPowerOfTwo(static_cast<unsigned>(nx_)) ||
        !IsPowerOfTwo(static_cast<unsigned>(ny_))) {
        cdiLog::Current().Line("ERROR: FFT sizes must be powers of two of at least 2, not ", nx_,
                               " x ", ny_, ".");
        return;
    }
    const unsigned ux = static_cast<unsigned>(nx_), uy = static_cast<unsigned>(ny_);
    if (z < 0 || !Covers(outRe, ux, uy, static_cast<unsigned>(z) + 1, "FFT output") ||
        !Covers(outIm, ux, uy, static_cast<unsigned>(z) + 1, "FFT output"))
        return;

    const AxisTables tx(ux, sign), ty(uy, sign);
    const std::size_t lineLength = std::max(ux, uy);
    std::vector<double> bufRe(lineLength), bufIm(lineLength);

    auto transformLines = [&](const AxisTables& t, unsigned n, unsigned lines) {
        for (unsigned l = 0; l < lines; ++l) {
            double* lineRe = re + static_cast<std::size_t>(l) * n;
            double* lineIm = im + static_cast<std::size_t>(l) * n;
            for (unsigned i = 0; i < n; ++i) {
                bufRe[t.rev[i]] = lineRe[i];
                bufIm[t.rev[i]] = lineIm[i];
            }
            FFT1D(bufRe.data(), bufIm.data(), t.cosT.data(), t.sinT.data(),
                  static_cast<int>(t.bits), static_cast<int>(n));
            std::copy(bufRe.begin(), bufRe.begin() + n, lineRe);
            std::copy(bufIm.begin(), bufIm.begin() + n, lineIm);
        }
    };

    transformLines(tx, ux, uy);
    Transpose(re, nx_, ny_);
    Transpose(im, nx_, ny_);
    transformLines(ty, uy, ux);
    Transpose(re, ny_, nx_);
    Transpose(im, ny_, nx_);

    for (int y = 0; y < ny_; ++y)
        for (int x = 0; x < nx_; ++x) {
            const double v = re[static_cast<std::size_t>(y) * nx_ + x];
            const double w = im[static_cast<std::size_t>(y) * nx_ + x];
            const bool negate = sign == -1 && (x + y) % 2 == 1;
            outRe.SetValue(x, y, z, negate ? -v : v);
            outIm.SetValue(x, y, z, negate ? -w : w);
        }
}

std::mutex& cdiFftwPlannerLock()
{
    static std::mutex lock;
    return lock;
}

namespace {

// Checks the sizes, the direction and the datasets before a transform; one line when
// they do not fit.
bool CanTransform(const cdiScalarDataset& re, const cdiScalarDataset& im, unsigned nx, unsigned ny,
                  unsigned nz, char direction)
{
    if (nx == 0 || ny == 0) {
        cdiLog::Current().Line("ERROR: FFT sizes must be at least 1, not ", nx, " x ", ny, ".");
        return false;
    }
    if (direction != 'f' && direction != 'i') {
        cdiLog::Current().Line("ERROR: Unknown FFT direction '", direction, "'.");
        return false;
    }
    return Covers(re, nx, ny, nz, "Real") && Covers(im, nx, ny, nz, "Imaginary");
}

// An in-place FFTW plan of one ny x nx slice (rows of nx values), made with
// FFTW_ESTIMATE: its choice of algorithm depends on the sizes alone, never on timings,
// so a run's results do not change from one run to the next. Executed on buffers from
// fftw_alloc_complex, which all share the alignment the plan was made for.
class FftwSlicePlan {
  public:
    FftwSlicePlan(unsigned nx, unsigned ny, int sign)
    {
        const std::lock_guard<std::mutex> hold(cdiFftwPlannerLock());
        fftw_complex* scratch = fftw_alloc_complex(static_cast<std::size_t>(nx) * ny);
        if (scratch) {
            plan = fftw_plan_dft_2d(static_cast<int>(ny), static_cast<int>(nx), scratch, scratch,
                                    sign == -1 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
            fftw_free(scratch);
        }
    }
    ~FftwSlicePlan()
    {
        if (plan) {
            const std::lock_guard<std::mutex> hold(cdiFftwPlannerLock());
            fftw_destroy_plan(plan);
        }
    }
    FftwSlicePlan(const FftwSlicePlan&) = delete;
    FftwSlicePlan& operator=(const FftwSlicePlan&) = delete;

    bool Made() const { return plan != nullptr; }
    void Execute(fftw_complex* slice) const { fftw_execute_dft(plan, slice, slice); }

  private:
    fftw_plan plan = nullptr;
};

// A slice-sized buffer for FFTW, released on every path.
struct FftwBuffer {
    explicit FftwBuffer(std::size_t n) : data(fftw_alloc_complex(n)) {}
    ~FftwBuffer() { fftw_free(data); }
    FftwBuffer(const FftwBuffer&) = delete;
    FftwBuffer& operator=(const FftwBuffer&) = delete;
    fftw_complex* data;
};

} // namespace

std::vector<std::complex<double>> cdiFFT::CentreFactors(unsigned n)
{
    std::vector<std::complex<double>> factors(n);
    const unsigned centre = n / 2;
    const double twoPi = 2.0 * std::acos(-1.0);
    for (unsigned x = 0; x < n; ++x) {
        // The angle's turns reduced exactly to [0, 1) before the sine and cosine.
        const unsigned long long turns = static_cast<unsigned long long>(centre) * x % n;
        if (turns == 0)
            factors[x] = 1.0;
        else if (2 * turns == n)
            factors[x] = -1.0;
        else
            factors[x] = std::polar(1.0, twoPi * static_cast<double>(turns) / n);
    }
    return factors;
}

bool cdiFFT::fft2dGeneral(cdiScalarDataset& re, cdiScalarDataset& im, char direction)
{
    if (!CanTransform(re, im, nx, ny, nz, direction))
        return false;
    const int sign = direction == 'f' ? -1 : 1;
    const FftwSlicePlan plan(nx, ny, sign);
    if (!plan.Made()) {
        cdiLog::Current().Line("ERROR: FFTW cannot plan a transform of ", nx, " x ", ny, ".");
        return false;
    }
    const std::vector<std::complex<double>> factorX = CentreFactors(nx),
                                            factorY = CentreFactors(ny);
    const bool evenSizes = nx % 2 == 0 && ny % 2 == 0;
    const std::size_t sliceSize = static_cast<std::size_t>(nx) * ny;
    std::atomic<bool> allocated{true};
    cdiThreads::ForBlocks(static_cast<int>(nz), [&](int zFirst, int zLast) {
        FftwBuffer buffer(sliceSize);
        if (!buffer.data) {
            allocated = false;
            return;
        }
        fftw_complex* const slice = buffer.data;
        for (int z = zFirst; z < zLast; ++z) {
            for (unsigned y = 0; y < ny; ++y) {
                const double* rowRe = re.Data() + re.Index(0, static_cast<int>(y), z);
                const double* rowIm = im.Data() + im.Index(0, static_cast<int>(y), z);
                fftw_complex* out = slice + static_cast<std::size_t>(y) * nx;
                for (unsigned x = 0; x < nx; ++x) {
                    out[x][0] = rowRe[x];
                    out[x][1] = rowIm[x];
                }
            }
            plan.Execute(slice);
            for (unsigned y = 0; y < ny; ++y) {
                double* rowRe = re.Data() + re.Index(0, static_cast<int>(y), z);
                double* rowIm = im.Data() + im.Index(0, static_cast<int>(y), z);
                const fftw_complex* in = slice + static_cast<std::size_t>(y) * nx;
                for (unsigned x = 0; x < nx; ++x) {
                    const double v = in[x][0], w = in[x][1];
                    if (sign == 1) {
                        rowRe[x] = v;
                        rowIm[x] = w;
                    } else if (evenSizes) {
                        // The factors are +1 and -1: negated exactly, as the radix-2 path does.
                        const bool negate = (x + y) & 1u;
                        rowRe[x] = negate ? -v : v;
                        rowIm[x] = negate ? -w : w;
                    } else {
                        const std::complex<double> f = factorX[x] * factorY[y];
                        rowRe[x] = v * f.real() - w * f.imag();
                        rowIm[x] = v * f.imag() + w * f.real();
                    }
                }
            }
        }
    });
    if (!allocated) {
        cdiLog::Current().Line("ERROR: Out of memory for the FFT of a ", nx, " x ", ny, " slice.");
        return false;
    }
    return true;
}

bool cdiFFT::fft2d(cdiScalarDataset& re, cdiScalarDataset& im, char direction)
{
    if (!IsPowerOfTwo(nx) || !IsPowerOfTwo(ny))
        return fft2dGeneral(re, im, direction);
    if (!CanTransform(re, im, nx, ny, nz, direction))
        return false;

    const int sign = direction == 'f' ? -1 : 1;
    const AxisTables tx(nx, sign), ty(ny, sign);
    const unsigned rowLanes = std::min(ny, kBatch);
    const unsigned colLanes = std::min(nx, kBatch);
    const std::size_t sliceSize = static_cast<std::size_t>(nx) * ny;

    // Slices are independent: each thread transforms its own block of them through its
    // own work arrays. The row results go straight into the layout of the column pass:
    // strips of colLanes adjacent columns, each strip ny rows in bit-reversed row order,
    // so the columns are transformed where they lie.
    cdiThreads::ForBlocks(static_cast<int>(nz), [&](int zFirst, int zLast) {
        std::vector<double> stripRe(sliceSize), stripIm(sliceSize);
        std::vector<double> bufRe(static_cast<std::size_t>(nx) * rowLanes);
        std::vector<double> bufIm(bufRe.size());
        const std::size_t stripSize = static_cast<std::size_t>(ny) * colLanes;

        for (unsigned z = static_cast<unsigned>(zFirst); z < static_cast<unsigned>(zLast); ++z) {
            // Rows, rowLanes at a time, each row in bit-reversed order in one lane. The
            // copies go through plain local pointers so that nothing is reloaded per value.
            for (unsigned y0 = 0; y0 < ny; y0 += rowLanes) {
                const double* rowRe[kBatch];
                const double* rowIm[kBatch];
                std::size_t stripRow[kBatch];
                for (unsigned k = 0; k < rowLanes; ++k) {
                    rowRe[k] = re.Data() + re.Index(0, static_cast<int>(y0 + k), z);
                    rowIm[k] = im.Data() + im.Index(0, static_cast<int>(y0 + k), z);
                    stripRow[k] = static_cast<std::size_t>(ty.rev[y0 + k]) * colLanes;
                }
                double* const gRe = bufRe.data();
                double* const gIm = bufIm.data();
                const unsigned* const revX = tx.rev.data();
                for (unsigned x = 0; x < nx; ++x) {
                    double* dRe = gRe + static_cast<std::size_t>(revX[x]) * rowLanes;
                    double* dIm = gIm + static_cast<std::size_t>(revX[x]) * rowLanes;
                    for (unsigned k = 0; k < rowLanes; ++k) {
                        dRe[k] = rowRe[k][x];
                        dIm[k] = rowIm[k][x];
                    }
                }
                Butterflies(gRe, gIm, tx.cosT.data(), tx.sinT.data(), tx.bits, nx, rowLanes);
                for (unsigned x0 = 0; x0 < nx; x0 += colLanes) {
                    double* const oRe = stripRe.data() + (x0 / colLanes) * stripSize;
                    double* const oIm = stripIm.data() + (x0 / colLanes) * stripSize;
                    const double* sRe = gRe + static_cast<std::size_t>(x0) * rowLanes;
                    const double* sIm = gIm + static_cast<std::size_t>(x0) * rowLanes;
                    // Each lane's row of the strip is written whole, one after the other.
                    for (unsigned k = 0; k < rowLanes; ++k) {
                        double* dRe = oRe + stripRow[k];
                        double* dIm = oIm + stripRow[k];
                        for (unsigned i = 0; i < colLanes; ++i) {
                            dRe[i] = sRe[static_cast<std::size_t>(i) * rowLanes + k];
                            dIm[i] = sIm[static_cast<std::size_t>(i) * rowLanes + k];
                        }
                    }
                }
            }
            // Columns, a strip at a time, then stored; a forward transform negates the
            // samples with x + y odd, which moves the zero frequency of the input to the
            // centre sample (nx/2, ny/2).
            for (unsigned x0 = 0; x0 < nx; x0 += colLanes) {
                double* sRe = stripRe.data() + (x0 / colLanes) * stripSize;
                double* sIm = stripIm.data() + (x0 / colLanes) * stripSize;
                Butterflies(sRe, sIm, ty.cosT.data(), ty.sinT.data(), ty.bits, ny, colLanes);
                for (unsigned y = 0; y < ny; ++y) {
                    double* dstRe =
                        re.Data() + re.Index(static_cast<int>(x0), static_cast<int>(y), z);
                    double* dstIm =
                        im.Data() + im.Index(static_cast<int>(x0), static_cast<int>(y), z);
                    const double* srcRe = sRe + static_cast<std::size_t>(y) * colLanes;
                    const double* srcIm = sIm + static_cast<std::size_t>(y) * colLanes;
                    for (unsigned k = 0; k < colLanes; ++k) {
                        const bool negate = sign == -1 && ((x0 + k + y) & 1u);
                        dstRe[k] = negate ? -srcRe[k] : srcRe[k];
                        dstIm[k] = negate ? -srcIm[k] : srcIm[k];
                    }
                }
            }
        }
    });
    return true;
}

void cdiFFT::fftshift(cdiScalarDataset& re, cdiScalarDataset& im)
{
    if (!Covers(re, nx, ny, nz, "Real") || !Covers(im, nx, ny, nz, "Imaginary"))
        return;
    const unsigned halfX = nx / 2;
    for (unsigned z = 0; z < nz; ++z)
        for (unsigned y = 0; y < ny; ++y) {
            double* rowRe = re.Data() + re.Index(0, static_cast<int>(y), static_cast<int>(z));
            double* rowIm = im.Data() + im.Index(0, static_cast<int>(y), static_cast<int>(z));
            for (unsigned x = 0; x < halfX; ++x) {
                std::swap(rowRe[x], rowRe[x + halfX]);
                std::swap(rowIm[x], rowIm[x + halfX]);
            }
        }
}

void cdiFFT::fftshiftk(cdiScalarDataset& re, cdiScalarDataset& im)
{
    if (!Covers(re, nx, ny, nz, "Real") || !Covers(im, nx, ny, nz, "Imaginary"))
        return;
    for (unsigned z = 0; z < nz; ++z)
        for (unsigned y = 1; y < ny; y += 2) {
            double* rowRe = re.Data() + re.Index(0, static_cast<int>(y), static_cast<int>(z));
            double* rowIm = im.Data() + im.Index(0, static_cast<int>(y), static_cast<int>(z));
            for (unsigned x = 0; x < nx; ++x) {
                rowRe[x] = -rowRe[x];
                rowIm[x] = -rowIm[x];
            }
        }
}

namespace {

// out = op(re, im) voxel by voxel, on the slices' threads, row by row.
template <typename Op>
void CombineRows(const cdiScalarDataset& re, const cdiScalarDataset& im, cdiScalarDataset& out,
                 unsigned nx, unsigned ny, unsigned nz, Op op)
{
    cdiThreads::ForBlocks(static_cast<int>(nz), [&](int zFirst, int zLast) {
        for (int z = zFirst; z < zLast; ++z)
            for (int y = 0; y < static_cast<int>(ny); ++y) {
                const double* rowRe = re.Data() + re.Index(0, y, z);
                const double* rowIm = im.Data() + im.Index(0, y, z);
                double* rowOut = out.Data() + out.Index(0, y, z);
                for (unsigned x = 0; x < nx; ++x)
                    rowOut[x] = op(rowRe[x], rowIm[x]);
            }
    });
}

} // namespace

void cdiFFT::mag(cdiScalarDataset& re, cdiScalarDataset& im, cdiScalarDataset& out)
{
    if (!Covers(re, nx, ny, nz, "Real") || !Covers(im, nx, ny, nz, "Imaginary") ||
        !Covers(out, nx, ny, nz, "Magnitude"))
        return;
    // The squares are x * x, which compilers also make of pow(x, 2.0).
    CombineRows(re, im, out, nx, ny, nz,
                [](double r, double i) { return std::sqrt(i * i + r * r); });
}

void cdiFFT::phase(cdiScalarDataset& re, cdiScalarDataset& im, cdiScalarDataset& out)
{
    if (!Covers(re, nx, ny, nz, "Real") || !Covers(im, nx, ny, nz, "Imaginary") ||
        !Covers(out, nx, ny, nz, "Phase"))
        return;
    CombineRows(re, im, out, nx, ny, nz, [](double r, double i) { return std::atan2(i, r); });
}

void cdiFFT::create_mask(cdiScalarDataset& magnitude, cdiScalarDataset& mask, float factor,
                         unsigned xStart, unsigned yStart, unsigned zStart, unsigned xEnd,
                         unsigned yEnd, unsigned zEnd)
{
    if (!Covers(magnitude, nx, ny, nz, "Magnitude") || !Covers(mask, nx, ny, nz, "Mask"))
        return;
    if (nx == 0 || ny == 0 || nz == 0)
        return;

    // The noise box is clamped to the volume; a box with nothing left gives threshold 0.
    xEnd = std::min(xEnd, nx - 1);
    yEnd = std::min(yEnd, ny - 1);
    zEnd = std::min(zEnd, nz - 1);
    float threshold = 0.0f;
    if (xStart <= xEnd && yStart <= yEnd && zStart <= zEnd) {
        // Summed in single precision, each addition rounded back to float.
        float sum = 0.0f;
        for (unsigned z = zStart; z <= zEnd; ++z)
            for (unsigned y = yStart; y <= yEnd; ++y)
                for (unsigned x = xStart; x <= xEnd; ++x)
                    sum = static_cast<float>(static_cast<double>(sum) +
                                             magnitude.GetValue(static_cast<int>(x),
                                                                static_cast<int>(y),
                                                                static_cast<int>(z)));
        const unsigned n = (zEnd - zStart + 1) * (yEnd - yStart + 1) * (xEnd - xStart + 1);
        // sum / n is a float division, as both operands are single precision or integer.
        threshold = static_cast<float>(factor * kTwoOverSqrtPi * (sum / static_cast<float>(n)));
    } else {
        cdiLog::Current().Line(
            "ERROR: The noise box of the mask holds no voxel of the volume; threshold 0 "
            "used.");
    }

    cdiThreads::ForBlocks(static_cast<int>(nz), [&](int zFirst, int zLast) {
        for (unsigned z = static_cast<unsigned>(zFirst); z < static_cast<unsigned>(zLast); ++z)
            for (unsigned y = 0; y < ny; ++y) {
                const int iy = static_cast<int>(y), iz = static_cast<int>(z);
                const double* rowMag = magnitude.Data() + magnitude.Index(0, iy, iz);
                double* rowMask = mask.Data() + mask.Index(0, iy, iz);
                // A magnitude that is not a number compares false and gives 0.
                for (unsigned x = 0; x < nx; ++x)
                    rowMask[x] = rowMag[x] >= threshold ? 1.0 : 0.0;
            }
    });
}

void cdiFFT::apply_mask(cdiScalarDataset& data, cdiScalarDataset& mask)
{
    if (!Covers(data, nx, ny, nz, "Data") || !Covers(mask, nx, ny, nz, "Mask"))
        return;
    for (unsigned z = 0; z < nz; ++z)
        for (unsigned y = 0; y < ny; ++y) {
            const int iy = static_cast<int>(y), iz = static_cast<int>(z);
            double* rowData = data.Data() + data.Index(0, iy, iz);
            const double* rowMask = mask.Data() + mask.Index(0, iy, iz);
            for (unsigned x = 0; x < nx; ++x)
                rowData[x] = rowMask[x] * rowData[x];
        }
}

void cdiFFT::erode2d8(cdiScalarDataset& mask)
{
    if (nx < 3 || ny < 3) {
        cdiLog::Current().Line("ERROR: Erosion needs slices of at least 3 x 3 voxels, not ", nx,
                               " x ", ny, ".");
        return;
    }
    if (!Covers(mask, nx, ny, nz, "Mask"))
        return;
    cdiThreads::ForBlocks(static_cast<int>(nz), [&](int zFirst, int zLast) {
        // Interior results of one slice; every value depends on the slice before erosion.
        std::vector<double> eroded(static_cast<std::size_t>(nx) * ny);
        for (unsigned z = static_cast<unsigned>(zFirst); z < static_cast<unsigned>(zLast); ++z) {
            const int iz = static_cast<int>(z);
            for (unsigned y = 1; y + 1 < ny; ++y) {
                const double* above = mask.Data() + mask.Index(0, static_cast<int>(y) - 1, iz);
                const double* row = mask.Data() + mask.Index(0, static_cast<int>(y), iz);
                const double* below = mask.Data() + mask.Index(0, static_cast<int>(y) + 1, iz);
                double* out = eroded.data() + static_cast<std::size_t>(y) * nx;
                // The voxel itself is not consulted: a hole of one voxel closes.
                for (unsigned x = 1; x + 1 < nx; ++x)
                    out[x] = (below[x - 1] == 1.0 && below[x] == 1.0 && below[x + 1] == 1.0 &&
                              row[x - 1] == 1.0 && row[x + 1] == 1.0 && above[x - 1] == 1.0 &&
                              above[x] == 1.0 && above[x + 1] == 1.0)
                                 ? 1.0
                                 : 0.0;
            }
            for (unsigned y = 1; y + 1 < ny; ++y) {
                double* row = mask.Data() + mask.Index(0, static_cast<int>(y), iz);
                const double* in = eroded.data() + static_cast<std::size_t>(y) * nx;
                std::copy(in + 1, in + nx - 1, row + 1);
            }
        }
    });
}

void cdiFFT::erode2d4(cdiScalarDataset& /*mask*/) {}

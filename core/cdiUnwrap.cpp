// Phase unwrapping: line by line along one axis, or quality-guided region growing per slice.
#include "cdiUnwrap.h"
#include "cdiLog.h"
#include "cdiThreads.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Quality of the slice border, below every interior quality (those lie in 0..1).
constexpr double kBorderQuality = -255.0;
// List threshold that lets every interior voxel in.
constexpr int kOpenThreshold = -255;
// Start value of the search for the best seed, below the border quality.
constexpr float kNoSeedQuality = -1000000.0f;

// UnwrapPhase takes its shortcut for differences up to this size (radians), safely below pi
// where the wrapped angle would jump by 2 pi.
constexpr float kShortcutLimit = 3.0f;
// Relative margin around the difference within which atan2(sin d, cos d) certainly lies:
// 2^-40, about 4000 times the combined error of the three functions.
constexpr double kShortcutMargin = 0x1p-40;

// Per-voxel state of the two-dimensional unwrapper.
enum State : signed char {
    kBorder = -1,  // slice border, never unwrapped
    kWaiting = 0,  // inside the mask, not reached yet
    kDone = 1,     // unwrapped (or outside the mask, or taken from the list)
    kDeferred = 2, // unwrapped, waiting outside the list for the list to run empty
};

bool Covers(const cdiScalarDataset& d, int nx, int ny, int nz, const char* what)
{
    return d.CoversSizeSet(nx, ny, nz, what);
}

// Quality of the interior voxels of one slice (row-major, nx * ny values); the border is
// left as it is. The cosine and sine of each voxel are taken once, into three rows that
// roll down the slice; the window sums are single-precision sums in the order x - 1..x + 1
// outer, y - 1..y + 1 inner.
void SliceQuality(const double* phase, int nx, int ny, std::vector<double>& cosines,
                  std::vector<double>& sines, double* quality)
{
    if (nx < 3 || ny < 3)
        return;
    const std::size_t width = static_cast<std::size_t>(nx);
    cosines.resize(3 * width);
    sines.resize(3 * width);
    // Row r of the slice lives in ring row r % 3.
    auto fillRow = [&](int r) {
        const double* p = phase + static_cast<std::size_t>(r) * width;
        double* c = cosines.data() + static_cast<std::size_t>(r % 3) * width;
        double* sn = sines.data() + static_cast<std::size_t>(r % 3) * width;
        for (std::size_t i = 0; i < width; ++i) {
#if defined(__GLIBC__)
            // One call that returns what sin and cos return.
            ::sincos(p[i], &sn[i], &c[i]);
#else
            sn[i] = std::sin(p[i]);
            c[i] = std::cos(p[i]);
#endif
        }
    };
    fillRow(0);
    fillRow(1);
    // The sums of one row of voxels are formed side by side, each voxel's sum taking its
    // nine terms in the same order as a voxel-by-voxel loop would.
    std::vector<float> cosSum(width), sinSum(width);
    for (int y = 1; y < ny - 1; ++y) {
        fillRow(y + 1);
        std::fill(cosSum.begin(), cosSum.end(), 0.0f);
        std::fill(sinSum.begin(), sinSum.end(), 0.0f);
        for (int di = -1; di <= 1; ++di)
            for (int dj = -1; dj <= 1; ++dj) {
                const std::size_t row = static_cast<std::size_t>((y + dj) % 3) * width;
                const double* c = cosines.data() + row + di;
                const double* sn = sines.data() + row + di;
                for (int x = 1; x < nx - 1; ++x) {
                    cosSum[x] = static_cast<float>(cosSum[x] + c[x]);
                    sinSum[x] = static_cast<float>(sinSum[x] + sn[x]);
                }
            }
        double* out = quality + static_cast<std::size_t>(y) * width;
        for (int x = 1; x < nx - 1; ++x)
            out[x] = std::sqrt(static_cast<double>(cosSum[x]) * cosSum[x] +
                               static_cast<double>(sinSum[x]) * sinSum[x]) /
                     9.0;
    }
}

// One slice at a time, the quality-guided unwrapper. The candidate list is ordered by
// quality in single precision, highest first, and among equal qualities the newest first;
// it holds at most size - 1 entries after an insertion, the worse half being deferred when
// it fills up. The key (quality, insertion number) orders all entries strictly, so the list
// need not be kept as a walked linked list: it is held as a sorted run (the entries kept
// at the last cut or refill, sorted once) plus a binary heap of the entries inserted since.
// The head is the better of the two tops; an insertion is logarithmic; a cut selects the
// better half with nth_element, which keeps exactly the entries a cut of the sorted list
// keeps. Unwrapped values, states, cuts and thresholds are those of the list walk.
class SliceUnwrapper {
  public:
    SliceUnwrapper(int nx_, int ny_)
        : nx(nx_), ny(ny_), listSize(static_cast<std::size_t>(nx_) + ny_),
          voxels(static_cast<std::size_t>(nx_) * ny_),
          wordsPerColumn((static_cast<std::size_t>(ny_) + 63) / 64)
    {
        phase.resize(voxels);
        phaseF.resize(voxels);
        quality.resize(voxels);
        key.resize(voxels);
        state.resize(voxels);
        result.resize(voxels);
        noted.assign(static_cast<std::size_t>(nx_) * wordsPerColumn, 0);
        run.reserve(listSize);
        heap.reserve(listSize);
    }

    void Run(cdiScalarDataset& volume, const cdiScalarDataset& mask, int z)
    {
        Load(volume, mask, z);

        int sx = 0, sy = 0;
        float best = kNoSeedQuality;
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                if (static_cast<float>(quality[Flat(x, y)]) > best) {
                    sx = x;
                    sy = y;
                    best = static_cast<float>(quality[Flat(x, y)]);
                }
        StartRegion(sx, sy);

        // Further regions start at the last waiting voxel in the x-then-y scan of the
        // interior. Waiting voxels never come back, so the backward search resumes
        // where it stopped.
        int cx = nx - 2, cy = ny - 2;
        while (cx >= 1) {
            if (state[Flat(cx, cy)] == kWaiting) {
                StartRegion(cx, cy);
                continue;
            }
            if (--cy < 1) {
                cy = ny - 2;
                --cx;
            }
        }

        for (int y = 0; y < ny; ++y) {
            double* row = volume.Data() + volume.Index(0, y, z);
            std::copy(result.begin() + static_cast<std::ptrdiff_t>(y) * nx,
                      result.begin() + static_cast<std::ptrdiff_t>(y + 1) * nx, row);
        }
    }

  private:
    // An entry's place in the list as one number: the quality in single precision,
    // mapped to an unsigned integer of the same order, above the insertion number.
    struct Entry {
        std::uint64_t order;
        std::uint32_t x, y;
    };
    // Heap order: an entry is below another when it comes later in the list.
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const { return a.order < b.order; }
    };
    struct Earlier {
        bool operator()(const Entry& a, const Entry& b) const { return Later()(b, a); }
    };

    // The quality in single precision as an unsigned integer that sorts as the float
    // does (zeros of either sign equal). A quality that is not a number sorts last.
    static std::uint32_t OrderedKey(double q)
    {
        float f = static_cast<float>(q);
        if (std::isnan(f))
            return 0;
        if (f == 0.0f)
            f = 0.0f;
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    }

    std::size_t Flat(int x, int y) const { return static_cast<std::size_t>(y) * nx + x; }

    void Load(const cdiScalarDataset& volume, const cdiScalarDataset& mask, int z)
    {
        for (int y = 0; y < ny; ++y) {
            const double* row = volume.Data() + volume.Index(0, y, z);
            const double* maskRow = mask.Data() + mask.Index(0, y, z);
            for (int x = 0; x < nx; ++x) {
                const std::size_t i = Flat(x, y);
                phase[i] = row[x];
                phaseF[i] = static_cast<float>(row[x]);
                const bool border = x == 0 || y == 0 || x == nx - 1 || y == ny - 1;
                state[i] = border ? kBorder : (maskRow[x] == 0.0 ? kDone : kWaiting);
                quality[i] = kBorderQuality;
            }
        }
        std::fill(result.begin(), result.end(), 0.0);
        SliceQuality(phase.data(), nx, ny, cosines, sines, quality.data());
        for (std::size_t i = 0; i < voxels; ++i)
            key[i] = OrderedKey(quality[i]);
        std::fill(noted.begin(), noted.end(), 0);
    }

    void StartRegion(int x, int y)
    {
        const std::size_t seed = Flat(x, y);
        result[seed] = phase[seed];
        state[seed] = kDone;
        Update(x, y);
        Grow();
    }

    void Grow()
    {
        while (!run.empty() || !heap.empty()) {
            const Entry e = TakeBest();
            state[Flat(e.x, e.y)] = kDone;
            Update(static_cast<int>(e.x), static_cast<int>(e.y));
            if (run.empty() && heap.empty()) {
                threshold = kOpenThreshold;
                Reinsert();
            }
        }
    }

    // Unwraps the waiting neighbours of v relative to it and files them.
    void Update(int x, int y)
    {
        const std::size_t v = Flat(x, y);
        const float c = static_cast<float>(result[v]);
        const float b = phaseF[v];
        const int offsets[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
        for (const auto& o : offsets) {
            const int ux = x + o[0], uy = y + o[1];
            // Only a seed on the border (a slice without a usable quality) has
            // neighbours outside the slice.
            if (ux < 0 || uy < 0 || ux >= nx || uy >= ny)
                continue;
            const std::size_t u = Flat(ux, uy);
            if (state[u] != kWaiting)
                continue;
            result[u] = cdiUnwrap::UnwrapPhase(phaseF[u], b, c);
            if (quality[u] > threshold) {
                Insert(ux, uy);
                state[u] = kDone;
            } else {
                state[u] = kDeferred;
                Defer(ux, uy);
            }
        }
    }

    Entry MakeEntry(int x, int y)
    {
        if (sequence == std::numeric_limits<std::uint32_t>::max())
            Renumber();
        return {static_cast<std::uint64_t>(key[Flat(x, y)]) << 32 | sequence++,
                static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    }

    // Insertion numbers only order the entries of the list among themselves: when they
    // run out, the entries are numbered again from 0 in the same order.
    void Renumber()
    {
        run.insert(run.end(), heap.begin(), heap.end());
        heap.clear();
        std::sort(run.begin(), run.end(), Later());
        sequence = 0;
        for (Entry& e : run)
            e.order = (e.order & ~std::uint64_t{0xffffffffu}) | sequence++;
    }

    // Sorts the run by its order numbers, best last: a least-significant-digit radix
    // sort over the bytes in which the entries differ. The numbers are distinct, so the
    // result is the one order a comparison sort would give.
    void SortRun()
    {
        const std::size_t n = run.size();
        if (n < 64) {
            std::sort(run.begin(), run.end(), Later());
            return;
        }
        std::uint32_t counts[8][256] = {};
        for (const Entry& e : run)
            for (int d = 0; d < 8; ++d)
                ++counts[d][(e.order >> (8 * d)) & 0xffu];
        scratch.resize(n);
        Entry* src = run.data();
        Entry* dst = scratch.data();
        for (int d = 0; d < 8; ++d) {
            std::uint32_t* count = counts[d];
            if (count[(src[0].order >> (8 * d)) & 0xffu] == n)
                continue;
            std::uint32_t offset = 0;
            for (int b = 0; b < 256; ++b) {
                const std::uint32_t c = count[b];
                count[b] = offset;
                offset += c;
            }
            for (std::size_t i = 0; i < n; ++i)
                dst[count[(src[i].order >> (8 * d)) & 0xffu]++] = src[i];
            std::swap(src, dst);
        }
        if (src != run.data())
            std::copy(src, src + n, run.data());
    }

    // Removes the head of the list: the better of the best sorted entry and the heap's top.
    Entry TakeBest()
    {
        if (heap.empty() || (!run.empty() && Later()(heap.front(), run.back()))) {
            const Entry e = run.back();
            run.pop_back();
            return e;
        }
        std::pop_heap(heap.begin(), heap.end(), Later());
        const Entry e = heap.back();
        heap.pop_back();
        return e;
    }

    void Insert(int x, int y)
    {
        heap.push_back(MakeEntry(x, y));
        std::push_heap(heap.begin(), heap.end(), Later());
        if (run.size() + heap.size() >= listSize) {
            run.insert(run.end(), heap.begin(), heap.end());
            heap.clear();
            Prune();
            SortRun();
        }
    }

    // Cuts the full list held in run (in any order) to its better half; the threshold
    // becomes the rounded quality of the last entry kept, and the dropped voxels wait in
    // the deferred state. The kept entries are left in no particular order.
    void Prune()
    {
        const std::size_t keep = (listSize + 1) / 2;
        std::nth_element(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(keep - 1),
                         run.end(), Earlier());
        threshold = cdiScalarDataset::round(quality[Flat(run[keep - 1].x, run[keep - 1].y)]);
        for (std::size_t i = keep; i < run.size(); ++i) {
            state[Flat(run[i].x, run[i].y)] = kDeferred;
            Defer(run[i].x, run[i].y);
        }
        run.resize(keep);
    }

    // The deferred set holds one bit per voxel in the x-then-y scan order: column x
    // occupies wordsPerColumn words, bit y of them.
    // Notes a voxel that went into the deferred state.
    void Defer(std::size_t x, std::size_t y)
    {
        noted[x * wordsPerColumn + y / 64] |= std::uint64_t{1} << (y % 64);
    }

    // The list ran empty: every deferred voxel is filed again, in the x-then-y scan order
    // of the interior; its state stays deferred until it is taken from the list. The
    // noted voxels are walked in scan order; those taken from the list since they were
    // noted are skipped. Voxels dropped by a cut during this walk lie before the current
    // position, so each is filed once, as in a scan of the whole slice. No entry leaves
    // the list during the walk, so the entries are only ordered once at the end.
    void Reinsert()
    {
        for (std::size_t w = 0; w < noted.size(); ++w) {
            std::uint64_t bits = noted[w];
            if (!bits)
                continue;
            noted[w] = 0;
            const std::size_t x = w / wordsPerColumn;
            const std::size_t y0 = (w % wordsPerColumn) * 64;
            while (bits) {
                const std::size_t y = y0 + static_cast<std::size_t>(__builtin_ctzll(bits));
                bits &= bits - 1;
                const std::size_t v = y * static_cast<std::size_t>(nx) + x;
                if (state[v] != kDeferred)
                    continue;
                run.push_back(MakeEntry(static_cast<int>(x), static_cast<int>(y)));
                if (run.size() >= listSize)
                    Prune();
            }
        }
        SortRun();
    }

    const int nx, ny;
    const std::size_t listSize;
    const std::size_t voxels;
    const std::size_t wordsPerColumn;
    std::vector<double> phase, quality, result, cosines, sines;
    std::vector<float> phaseF;
    std::vector<std::uint32_t> key;
    std::vector<signed char> state;
    // The list: entries sorted at the last cut or refill (best last), and a heap of
    // the entries inserted since.
    std::vector<Entry> run, heap, scratch;
    // Deferred voxels noted since the last Reinsert, one bit each in scan order.
    std::vector<std::uint64_t> noted;
    std::uint32_t sequence = 0;
    int threshold = kOpenThreshold;
};

} // namespace

void cdiUnwrap::SetSize(int nx_, int ny_, int nz_)
{
    nx = nx_;
    ny = ny_;
    nz = nz_;
}

void cdiUnwrap::unwrapLinearArray(float* values, int n)
{
    if (n < 1)
        return;
    std::vector<float> wrapped(static_cast<std::size_t>(n));
    for (int i = 0; i + 1 < n; ++i) {
        const float d = values[i + 1] - values[i];
        wrapped[i] = std::atan2(std::sin(d), std::cos(d));
    }
    float u = values[0];
    for (int i = 1; i < n; ++i) {
        u = u + wrapped[i - 1];
        values[i] = u;
    }
}

void cdiUnwrap::unwrap1d(cdiScalarDataset& phase, char direction)
{
    const char axis = static_cast<char>(std::tolower(static_cast<unsigned char>(direction)));
    if (axis != 'x' && axis != 'y' && axis != 'z') {
        // The message has never had a line end of its own.
        cdiLog::Current().Stream() << "ERROR: Direction not specified for phase unwrapping.";
        return;
    }
    if (nx <= 0 || ny <= 0 || nz <= 0 || !Covers(phase, nx, ny, nz, "Phase"))
        return;

    const int length = axis == 'x' ? nx : (axis == 'y' ? ny : nz);
    // Lines are independent: along x and y each thread takes a block of slices, along z a
    // block of rows, with its own line buffer.
    cdiThreads::ForBlocks(axis == 'z' ? ny : nz, [&](int first, int last) {
        std::vector<float> line(static_cast<std::size_t>(length));
        // Copies one line through single precision, unwraps it and writes it back.
        auto unwrapLine = [&](auto index) {
            for (int i = 0; i < length; ++i)
                line[i] = static_cast<float>(phase.Data()[index(i)]);
            unwrapLinearArray(line.data(), length);
            for (int i = 0; i < length; ++i)
                phase.Data()[index(i)] = line[i];
        };
        if (axis == 'x') {
            for (int z = first; z < last; ++z)
                for (int y = 0; y < ny; ++y)
                    unwrapLine([&](int i) { return phase.Index(i, y, z); });
        } else if (axis == 'y') {
            for (int z = first; z < last; ++z)
                for (int x = 0; x < nx; ++x)
                    unwrapLine([&](int i) { return phase.Index(x, i, z); });
        } else {
            for (int y = first; y < last; ++y)
                for (int x = 0; x < nx; ++x)
                    unwrapLine([&](int i) { return phase.Index(x, y, i); });
        }
    });
}

float cdiUnwrap::UnwrapPhase(float a, float b, float c)
{
    const float d = a - b;
    // For |d| well below pi, atan2(sin d, cos d) is d to within a few units in the last
    // place of a double (sin, cos and atan2 are each accurate to about one unit). When c
    // plus anything within a far wider margin around d rounds to one float, that float is
    // the result, and the three calls are not needed; otherwise they are made.
    if (std::fabs(d) <= kShortcutLimit) {
        const double margin = std::fabs(static_cast<double>(d)) * kShortcutMargin;
        const float low = static_cast<float>(c + (static_cast<double>(d) - margin));
        const float high = static_cast<float>(c + (static_cast<double>(d) + margin));
        // Compared bit for bit, so that a zero of uncertain sign takes the long way.
        std::uint32_t lowBits, highBits;
        std::memcpy(&lowBits, &low, sizeof low);
        std::memcpy(&highBits, &high, sizeof high);
        if (lowBits == highBits)
            return low;
    }
    return static_cast<float>(
        c + std::atan2(std::sin(static_cast<double>(d)), std::cos(static_cast<double>(d))));
}

void cdiUnwrap::QualityMap(const cdiScalarDataset& phase, cdiScalarDataset& quality)
{
    if (nx <= 0 || ny <= 0 || nz <= 0 || !Covers(phase, nx, ny, nz, "Phase") ||
        !Covers(quality, nx, ny, nz, "Quality"))
        return;
    const std::size_t n = static_cast<std::size_t>(nx) * ny;
    cdiThreads::ForBlocks(nz, [&](int zFirst, int zLast) {
        std::vector<double> slicePhase(n), sliceQuality(n), cosines, sines;
        for (int z = zFirst; z < zLast; ++z) {
            for (int y = 0; y < ny; ++y) {
                const double* row = phase.Data() + phase.Index(0, y, z);
                std::copy(row, row + nx, slicePhase.begin() + static_cast<std::ptrdiff_t>(y) * nx);
            }
            std::fill(sliceQuality.begin(), sliceQuality.end(), kBorderQuality);
            SliceQuality(slicePhase.data(), nx, ny, cosines, sines, sliceQuality.data());
            for (int y = 0; y < ny; ++y)
                std::copy(sliceQuality.begin() + static_cast<std::ptrdiff_t>(y) * nx,
                          sliceQuality.begin() + static_cast<std::ptrdiff_t>(y + 1) * nx,
                          quality.Data() + quality.Index(0, y, z));
        }
    });
}

void cdiUnwrap::SelectStart(int& x, int& y, const cdiScalarDataset& quality, int z)
{
    // Compared in single precision, so that of two voxels of the same quality the first
    // in the y-then-x scan wins.
    float best = kNoSeedQuality;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            if (static_cast<float>(quality.GetValue(i, j, z)) > best) {
                x = i;
                y = j;
                best = static_cast<float>(quality.GetValue(i, j, z));
            }
}

void cdiUnwrap::unwrap2d(cdiScalarDataset& phase, cdiScalarDataset& mask)
{
    if (nx < 3 || ny < 3) {
        cdiLog::Current().Line(
            "ERROR: Two-dimensional unwrapping needs slices of at least 3 x 3 voxels, not ", nx,
            " x ", ny, ".");
        return;
    }
    if (nz <= 0 || !Covers(phase, nx, ny, nz, "Phase") || !Covers(mask, nx, ny, nz, "Mask"))
        return;
    // Every slice starts from an empty list with the open threshold, whatever slice came
    // before it, so the slices are unwrapped independently, a block per thread, each
    // thread with its own working arrays.
    cdiThreads::ForBlocks(nz, [&](int zFirst, int zLast) {
        SliceUnwrapper unwrapper(nx, ny);
        for (int z = zFirst; z < zLast; ++z)
            unwrapper.Run(phase, mask, z);
    });
}

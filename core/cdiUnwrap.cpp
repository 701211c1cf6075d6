// Phase unwrapping: line by line along one axis, or quality-guided region growing per slice.
#include "core/cdiUnwrap.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <vector>

namespace {

// Quality of the slice border, below every interior quality (those lie in 0..1).
constexpr double kBorderQuality = -255.0;
// List threshold that lets every interior voxel in.
constexpr int kOpenThreshold = -255;
// Start value of the search for the best seed, below the border quality.
constexpr float kNoSeedQuality = -1000000.0f;

// Per-voxel state of the two-dimensional unwrapper.
enum State : signed char {
    kBorder = -1,   // slice border, never unwrapped
    kWaiting = 0,   // inside the mask, not reached yet
    kDone = 1,      // unwrapped (or outside the mask, or taken from the list)
    kDeferred = 2,  // unwrapped, waiting outside the list for the list to run empty
};

bool Covers(const cdiScalarDataset& d, int nx, int ny, int nz, const char* what)
{
    if (d.HasData() && d.GetNx() >= nx && d.GetNy() >= ny && d.GetNz() >= nz)
        return true;
    std::cout << "ERROR: " << what << " dataset of " << d.GetNx() << " x " << d.GetNy() << " x "
              << d.GetNz() << " is smaller than the size set, " << nx << " x " << ny << " x "
              << nz << "." << std::endl;
    return false;
}

// Quality of the interior voxels of one slice (row-major, nx * ny values); the border is
// left as it is. The cosine and sine of each voxel are taken once; the window sums are
// single-precision sums in the order x - 1..x + 1 outer, y - 1..y + 1 inner.
void SliceQuality(const double* phase, int nx, int ny, std::vector<double>& cosines,
                  std::vector<double>& sines, double* quality)
{
    const std::size_t n = static_cast<std::size_t>(nx) * ny;
    cosines.resize(n);
    sines.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        cosines[i] = std::cos(phase[i]);
        sines[i] = std::sin(phase[i]);
    }
    for (int y = 1; y < ny - 1; ++y)
        for (int x = 1; x < nx - 1; ++x) {
            float cosSum = 0.0f, sinSum = 0.0f;
            for (int i = x - 1; i <= x + 1; ++i)
                for (int j = y - 1; j <= y + 1; ++j) {
                    const std::size_t k = static_cast<std::size_t>(j) * nx + i;
                    cosSum = static_cast<float>(cosSum + cosines[k]);
                    sinSum = static_cast<float>(sinSum + sines[k]);
                }
            quality[static_cast<std::size_t>(y) * nx + x] =
                std::sqrt(static_cast<double>(cosSum) * cosSum +
                          static_cast<double>(sinSum) * sinSum) /
                9.0;
        }
}

// One slice at a time, the quality-guided unwrapper. The candidate list is ordered by
// quality in single precision, highest first, and among equal qualities the newest first;
// it holds at most size - 1 entries after an insertion, the worse half being deferred when
// it fills up. It is kept as a binary heap keyed by (quality, insertion number): every
// insertion and removal is logarithmic, and the cut to the better half selects the same
// entries as a cut of the sorted list, since the key orders all entries strictly.
class SliceUnwrapper {
public:
    SliceUnwrapper(int nx_, int ny_)
        : nx(nx_), ny(ny_), listSize(static_cast<std::size_t>(nx_) + ny_),
          voxels(static_cast<std::size_t>(nx_) * ny_)
    {
        phase.resize(voxels);
        phaseF.resize(voxels);
        quality.resize(voxels);
        key.resize(voxels);
        state.resize(voxels);
        result.resize(voxels);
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
        StartRegion(Flat(sx, sy));

        // Further regions start at the last waiting voxel in the x-then-y scan of the
        // interior. Waiting voxels never come back, so the backward search resumes
        // where it stopped.
        int cx = nx - 2, cy = ny - 2;
        while (cx >= 1) {
            if (state[Flat(cx, cy)] == kWaiting) {
                StartRegion(Flat(cx, cy));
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
    struct Entry {
        float quality;
        std::uint32_t voxel;
        std::uint64_t sequence;
    };
    // Heap order: an entry is below another when it comes later in the list.
    static bool Later(const Entry& a, const Entry& b)
    {
        return a.quality < b.quality || (a.quality == b.quality && a.sequence < b.sequence);
    }
    static bool Earlier(const Entry& a, const Entry& b) { return Later(b, a); }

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
        // A quality that is not a number sorts last, so that the order stays strict.
        for (std::size_t i = 0; i < voxels; ++i)
            key[i] = std::isnan(quality[i]) ? -std::numeric_limits<float>::infinity()
                                            : static_cast<float>(quality[i]);
        deferred.clear();
    }

    void StartRegion(std::size_t seed)
    {
        result[seed] = phase[seed];
        state[seed] = kDone;
        Update(seed);
        Grow();
    }

    void Grow()
    {
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), Later);
            const std::size_t v = heap.back().voxel;
            heap.pop_back();
            state[v] = kDone;
            Update(v);
            if (heap.empty()) {
                threshold = kOpenThreshold;
                Reinsert();
            }
        }
    }

    // Unwraps the waiting neighbours of v relative to it and files them.
    void Update(std::size_t v)
    {
        const int x = static_cast<int>(v % nx), y = static_cast<int>(v / nx);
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
                Insert(u);
                state[u] = kDone;
            } else {
                state[u] = kDeferred;
                deferred.push_back(static_cast<std::uint32_t>(u));
            }
        }
    }

    void Insert(std::size_t v)
    {
        heap.push_back({key[v], static_cast<std::uint32_t>(v), sequence++});
        std::push_heap(heap.begin(), heap.end(), Later);
        if (heap.size() >= listSize)
            Prune();
    }

    // Keeps the better half; the threshold becomes the rounded quality of the last entry
    // kept, and the dropped voxels wait in the deferred state.
    void Prune()
    {
        const std::size_t keep = (listSize + 1) / 2;
        std::nth_element(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(keep - 1),
                         heap.end(), Earlier);
        threshold = cdiScalarDataset::round(quality[heap[keep - 1].voxel]);
        for (std::size_t i = keep; i < heap.size(); ++i) {
            state[heap[i].voxel] = kDeferred;
            deferred.push_back(heap[i].voxel);
        }
        heap.resize(keep);
        std::make_heap(heap.begin(), heap.end(), Later);
    }

    // The list ran empty: every deferred voxel is filed again, in the x-then-y scan order
    // of the interior; its state stays deferred until it is taken from the list.
    void Reinsert()
    {
        std::vector<std::uint32_t> pending;
        pending.swap(deferred);
        std::vector<std::uint64_t> order;
        order.reserve(pending.size());
        for (std::uint32_t v : pending)
            if (state[v] == kDeferred)
                order.push_back(static_cast<std::uint64_t>(v % nx) * ny + v / nx);
        std::sort(order.begin(), order.end());
        order.erase(std::unique(order.begin(), order.end()), order.end());
        for (std::uint64_t k : order) {
            const int x = static_cast<int>(k / ny), y = static_cast<int>(k % ny);
            Insert(Flat(x, y));
        }
    }

    const int nx, ny;
    const std::size_t listSize;
    const std::size_t voxels;
    std::vector<double> phase, quality, result, cosines, sines;
    std::vector<float> phaseF, key;
    std::vector<signed char> state;
    std::vector<Entry> heap;
    std::vector<std::uint32_t> deferred;
    std::uint64_t sequence = 0;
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
        std::cout << "ERROR: Direction not specified for phase unwrapping.";
        return;
    }
    if (nx <= 0 || ny <= 0 || nz <= 0 || !Covers(phase, nx, ny, nz, "Phase"))
        return;

    const int length = axis == 'x' ? nx : (axis == 'y' ? ny : nz);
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
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                unwrapLine([&](int i) { return phase.Index(i, y, z); });
    } else if (axis == 'y') {
        for (int z = 0; z < nz; ++z)
            for (int x = 0; x < nx; ++x)
                unwrapLine([&](int i) { return phase.Index(x, i, z); });
    } else {
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                unwrapLine([&](int i) { return phase.Index(x, y, i); });
    }
}

float cdiUnwrap::UnwrapPhase(float a, float b, float c)
{
    const float d = a - b;
    return static_cast<float>(c + std::atan2(std::sin(static_cast<double>(d)),
                                             std::cos(static_cast<double>(d))));
}

void cdiUnwrap::QualityMap(const cdiScalarDataset& phase, cdiScalarDataset& quality)
{
    if (nx <= 0 || ny <= 0 || nz <= 0 || !Covers(phase, nx, ny, nz, "Phase") ||
        !Covers(quality, nx, ny, nz, "Quality"))
        return;
    const std::size_t n = static_cast<std::size_t>(nx) * ny;
    std::vector<double> slicePhase(n), sliceQuality(n), cosines, sines;
    for (int z = 0; z < nz; ++z) {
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
        std::cout << "ERROR: Two-dimensional unwrapping needs slices of at least 3 x 3 voxels, not "
                  << nx << " x " << ny << "." << std::endl;
        return;
    }
    if (nz <= 0 || !Covers(phase, nx, ny, nz, "Phase") || !Covers(mask, nx, ny, nz, "Mask"))
        return;
    SliceUnwrapper unwrapper(nx, ny);
    for (int z = 0; z < nz; ++z)
        unwrapper.Run(phase, mask, z);
}

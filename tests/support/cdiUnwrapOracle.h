// The two-dimensional unwrapper with its candidate list walked entry by entry, written
// out plainly: the reference that the fast unwrapper must equal bit for bit. Used by the
// tests and the benchmark only.
#pragma once

#include "cdiScalarDataset.h"
#include "cdiUnwrap.h"

#include <cmath>
#include <vector>

namespace oracle {

// Quality of every interior voxel, the nine cosines and sines of its window taken anew.
inline void QualityMap(int nx, int ny, int nz, cdiScalarDataset& phase, cdiScalarDataset& quality)
{
    // Every voxel starts at -255; only interior voxels get a real quality below, so border voxels
    // keep this value.
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                quality.SetValue(x, y, z, -255.0);
    // The quality is the length of the mean unit phasor of the 3 x 3 window: nine equal phases
    // give cosSum² + sinSum² = 81, so sqrt(81) / 9 = 1; phases that scatter give a value near 0.
    for (int z = 0; z < nz; ++z)
        for (int x = 1; x < nx - 1; ++x)
            for (int y = 1; y < ny - 1; ++y) {
                // The sums are floats added in this fixed order, i then j. Float addition depends
                // on its order, so a reference that must match bit for bit keeps both.
                float cosSum = 0.0f, sinSum = 0.0f;
                for (int i = x - 1; i <= x + 1; ++i)
                    for (int j = y - 1; j <= y + 1; ++j) {
                        cosSum = cosSum + std::cos(phase.GetValue(i, j, z));
                        sinSum = sinSum + std::sin(phase.GetValue(i, j, z));
                    }
                quality.SetValue(x, y, z, std::sqrt(std::pow(cosSum, 2) + std::pow(sinSum, 2)) / 9);
            }
}

// Rows are scanned by j, then i. The strict > keeps the first maximum in that order. When no
// quality exceeds -1000000, x and y are left as they were passed in.
inline void SelectStart(int& x, int& y, int nx, int ny, cdiScalarDataset& quality, int z)
{
    float best = -1000000.0f;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            if (static_cast<float>(quality.GetValue(i, j, z)) > best) {
                x = i;
                y = j;
                best = static_cast<float>(quality.GetValue(i, j, z));
            }
}

// The difference a - b is brought into [-pi, pi] through atan2(sin, cos) and added to c, the
// neighbour's unwrapped phase. Example: a = 3.0, b = -3.0, c = -3.0 gives d = 6.0, wrapped to
// about -0.283, so the result is about -3.283.
inline float UnwrapPhase(float a, float b, float c)
{
    const float d = a - b;
    const double dd = d;
    return static_cast<float>(c + std::atan2(std::sin(dd), std::cos(dd)));
}

// list holds size rows of {x, y, next}. next == -1 marks a free row, and end = size + 2 marks the
// last entry; head == end means the list is empty. Entries are kept in falling order of quality,
// and a new entry goes before existing entries of equal quality, because the tests use >=.
inline void InsertList(int x, int y, int** list, int& head, int& count, int& threshold, int& size,
                       cdiScalarDataset& state, cdiScalarDataset& quality, int& z)
{
    const int end = size + 2;
    if (head == end) {
        list[0][0] = x;
        list[0][1] = y;
        list[0][2] = end;
        head = 0;
        count = count + 1;
    } else {
        // The new entry takes the first free row. The trimming below keeps count under size, so a
        // free row is left for each insertion.
        int i = 0;
        while (list[i][2] != -1)
            ++i;
        list[i][0] = x;
        list[i][1] = y;
        list[i][2] = end;
        count = count + 1;
        const float q = static_cast<float>(quality.GetValue(x, y, z));
        if (q >= static_cast<float>(quality.GetValue(list[head][0], list[head][1], z))) {
            list[i][2] = head;
            head = i;
        } else {
            int current = head;
            while (true) {
                const int next = list[current][2];
                if (next == end) {
                    list[current][2] = i;
                    break;
                }
                if (q >= static_cast<float>(quality.GetValue(list[next][0], list[next][1], z))) {
                    list[i][2] = next;
                    list[current][2] = i;
                    break;
                }
                current = next;
            }
        }
    }
    // A full list keeps its best ceil(size / 2) entries. The quality of the last entry kept,
    // rounded, becomes the threshold, and every dropped voxel goes back to state 2 (postponed).
    // Example: size 7 keeps 4 entries and frees 3.
    if (count >= size) {
        const int keep = static_cast<int>(std::ceil(size / 2.0));
        count = keep;
        int current = head;
        for (int k = 1; k < keep; ++k)
            current = list[current][2];
        threshold =
            cdiScalarDataset::round(quality.GetValue(list[current][0], list[current][1], z));
        int next = list[current][2];
        list[current][2] = end;
        for (int k = 0; k < size - keep; ++k) {
            const int after = list[next][2];
            list[next][2] = -1;
            state.SetValue(list[next][0], list[next][1], z, 2.0);
            next = after;
        }
    }
}

// Each of the four neighbours that is not yet unwrapped or queued (1), postponed (2) or on the
// border (-1) is unwrapped against this voxel's result. It joins the list when its quality is
// above the threshold and is postponed otherwise.
inline void UpdateList(int x, int y, int** list, int& head, int& count, int& threshold, int& size,
                       cdiScalarDataset& phase, cdiScalarDataset& state, cdiScalarDataset& quality,
                       cdiScalarDataset& result, int& z)
{
    const float c = static_cast<float>(result.GetValue(x, y, z));
    const float b = static_cast<float>(phase.GetValue(x, y, z));
    const int neighbours[4][2] = {{x, y - 1}, {x, y + 1}, {x - 1, y}, {x + 1, y}};
    for (const auto& n : neighbours) {
        const double s = state.GetValue(n[0], n[1], z);
        if (s == 1.0 || s == 2.0 || s == -1.0)
            continue;
        result.SetValue(n[0], n[1], z,
                        UnwrapPhase(static_cast<float>(phase.GetValue(n[0], n[1], z)), b, c));
        if (quality.GetValue(n[0], n[1], z) > threshold) {
            InsertList(n[0], n[1], list, head, count, threshold, size, state, quality, z);
            state.SetValue(n[0], n[1], z, 1.0);
        } else {
            state.SetValue(n[0], n[1], z, 2.0);
        }
    }
}

// Voxel states: 0 still to do, 1 unwrapped or queued, 2 postponed, -1 border. Each slice is grown
// from its best voxel. Voxels that growth cannot reach are then seeded one at a time.
inline void Unwrap2d(int nx, int ny, int nz, cdiScalarDataset& phase, cdiScalarDataset& mask)
{
    cdiScalarDataset state(nx, ny, nz), quality(nx, ny, nz), result(nx, ny, nz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // A masked voxel starts in state 1, so it is never unwrapped or queued. Border
                // voxels get -1, because the quality window needs a neighbour on every side.
                state.SetValue(x, y, z, mask.GetValue(x, y, z) == 0.0 ? 1.0 : 0.0);
                if (x == 0 || y == 0 || x == nx - 1 || y == ny - 1)
                    state.SetValue(x, y, z, -1.0);
            }
    // The list has nx + ny rows in one flat buffer; rows holds a pointer to each triple, so that
    // list[i][k] indexing works.
    int size = nx + ny;
    std::vector<int> storage(3 * static_cast<std::size_t>(size));
    std::vector<int*> rows(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
        rows[i] = &storage[3 * static_cast<std::size_t>(i)];
    int** list = rows.data();
    // head = size + 2 is the end marker, so the list starts empty, and a threshold of -255 admits
    // every interior quality.
    int head = size + 2, count = 0, threshold = -255;
    QualityMap(nx, ny, nz, phase, quality);

    for (int z = 0; z < nz; ++z) {
        auto grow = [&]() {
            // The best entry is taken off and its neighbours are handled. When the list runs dry,
            // the threshold goes back to -255 and every postponed voxel is inserted again, which
            // may trim the list once more. The loop stops only when no postponed voxel is left.
            while (count > 0) {
                const int x = list[head][0], y = list[head][1];
                state.SetValue(x, y, z, 1.0);
                count = count - 1;
                const int taken = head;
                head = list[head][2];
                list[taken][2] = -1;
                UpdateList(x, y, list, head, count, threshold, size, phase, state, quality, result,
                           z);
                if (count == 0) {
                    threshold = -255;
                    for (int i = 1; i < nx - 1; ++i)
                        for (int j = 1; j < ny - 1; ++j)
                            if (state.GetValue(i, j, z) == 2.0)
                                InsertList(i, j, list, head, count, threshold, size, state, quality,
                                           z);
                }
            }
        };
        int sx = 0, sy = 0;
        SelectStart(sx, sy, nx, ny, quality, z);
        // The start voxel keeps its wrapped phase; every other voxel of its region is unwrapped
        // relative to it.
        result.SetValue(sx, sy, z, phase.GetValue(sx, sy, z));
        state.SetValue(sx, sy, z, 1.0);
        // All rows are freed for each slice. The previous slice ended with count 0 and head at the
        // end marker.
        for (int i = 0; i < size; ++i)
            list[i][0] = list[i][1] = list[i][2] = -1;
        UpdateList(sx, sy, list, head, count, threshold, size, phase, state, quality, result, z);
        grow();
        // A voxel left in state 0 lies in a region that growth could not reach, for example one
        // cut off by the mask. The last such voxel in i-then-j order seeds a new region with its
        // own phase.
        while (true) {
            int rx = -1, ry = -1;
            for (int i = 1; i < nx - 1; ++i)
                for (int j = 1; j < ny - 1; ++j)
                    if (state.GetValue(i, j, z) == 0.0) {
                        rx = i;
                        ry = j;
                    }
            if (rx < 0)
                break;
            result.SetValue(rx, ry, z, phase.GetValue(rx, ry, z));
            state.SetValue(rx, ry, z, 1.0);
            UpdateList(rx, ry, list, head, count, threshold, size, phase, state, quality, result,
                       z);
            grow();
        }
    }
    // The phase dataset is overwritten, voxel for voxel, with the result.
    for (std::size_t i = 0; i < phase.Size(); ++i)
        phase.Data()[i] = result.Data()[i];
}

} // namespace oracle

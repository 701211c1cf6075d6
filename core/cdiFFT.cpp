// Slice-wise 2-D FFT of k-space volumes, magnitude and phase, binary masks and erosion.
#include "cdiFFT.h"
#include "cdiConstants.h"
#include "cdiLog.h"
#include "cdiThreads.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

// Checks that every dataset holds at least nx x ny x nz values; logs one line otherwise.
bool Covers(const cdiScalarDataset& d, unsigned nx, unsigned ny, unsigned nz, const char* what)
{
    if (d.HasData() && static_cast<long long>(d.GetNx()) >= nx &&
        static_cast<long long>(d.GetNy()) >= ny && static_cast<long long>(d.GetNz()) >= nz)
        return true;
    cdiLog::Current().Line("ERROR: ", what, " dataset of ", d.GetNx(), " x ", d.GetNy(), " x ",
                           d.GetNz(), " is smaller than the size set, ", nx, " x ", ny, " x ", nz,
                           ".");
    return false;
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

bool cdiFFT::fft2d(cdiScalarDataset& re, cdiScalarDataset& im, char direction)
{
    if (!IsPowerOfTwo(nx) || !IsPowerOfTwo(ny)) {
        cdiLog::Current().Line("ERROR: FFT sizes must be powers of two of at least 2, not ", nx,
                               " x ", ny, ".");
        return false;
    }
    if (direction != 'f' && direction != 'i') {
        cdiLog::Current().Line("ERROR: Unknown FFT direction '", direction, "'.");
        return false;
    }
    if (!Covers(re, nx, ny, nz, "Real") || !Covers(im, nx, ny, nz, "Imaginary"))
        return false;

    const int sign = direction == 'f' ? -1 : 1;
    const AxisTables tx(nx, sign), ty(ny, sign);
    const unsigned rowLanes = std::min(ny, kBatch);
    const unsigned colLanes = std::min(nx, kBatch);
    const std::size_t sliceSize = static_cast<std::size_t>(nx) * ny;

    // Slices are independent: each thread transforms its own block of them through its
    // own work arrays.
    cdiThreads::ForBlocks(static_cast<int>(nz), [&](int zFirst, int zLast) {
        std::vector<double> sliceRe(sliceSize), sliceIm(sliceSize);
        std::vector<double> bufRe(static_cast<std::size_t>(std::max(nx, ny)) * kBatch);
        std::vector<double> bufIm(bufRe.size());

        for (unsigned z = static_cast<unsigned>(zFirst); z < static_cast<unsigned>(zLast); ++z) {
            // Rows, rowLanes at a time: gather each row in bit-reversed order into one lane.
            for (unsigned y0 = 0; y0 < ny; y0 += rowLanes) {
                for (unsigned k = 0; k < rowLanes; ++k) {
                    const double* rowRe = re.Data() + re.Index(0, static_cast<int>(y0 + k), z);
                    const double* rowIm = im.Data() + im.Index(0, static_cast<int>(y0 + k), z);
                    for (unsigned x = 0; x < nx; ++x) {
                        bufRe[static_cast<std::size_t>(tx.rev[x]) * rowLanes + k] = rowRe[x];
                        bufIm[static_cast<std::size_t>(tx.rev[x]) * rowLanes + k] = rowIm[x];
                    }
                }
                BatchedButterflies(bufRe.data(), bufIm.data(), tx.cosT.data(), tx.sinT.data(),
                                   tx.bits, nx, rowLanes);
                for (unsigned k = 0; k < rowLanes; ++k) {
                    double* outRe = sliceRe.data() + static_cast<std::size_t>(y0 + k) * nx;
                    double* outIm = sliceIm.data() + static_cast<std::size_t>(y0 + k) * nx;
                    for (unsigned x = 0; x < nx; ++x) {
                        outRe[x] = bufRe[static_cast<std::size_t>(x) * rowLanes + k];
                        outIm[x] = bufIm[static_cast<std::size_t>(x) * rowLanes + k];
                    }
                }
            }
            // Columns, a strip of colLanes adjacent columns at a time: the rows of the strip
            // are copied in bit-reversed row order, so no transpose is needed.
            for (unsigned x0 = 0; x0 < nx; x0 += colLanes) {
                for (unsigned y = 0; y < ny; ++y) {
                    const double* srcRe = sliceRe.data() + static_cast<std::size_t>(y) * nx + x0;
                    const double* srcIm = sliceIm.data() + static_cast<std::size_t>(y) * nx + x0;
                    std::copy(srcRe, srcRe + colLanes,
                              bufRe.data() + static_cast<std::size_t>(ty.rev[y]) * colLanes);
                    std::copy(srcIm, srcIm + colLanes,
                              bufIm.data() + static_cast<std::size_t>(ty.rev[y]) * colLanes);
                }
                BatchedButterflies(bufRe.data(), bufIm.data(), ty.cosT.data(), ty.sinT.data(),
                                   ty.bits, ny, colLanes);
                // Store; a forward transform negates the samples with x + y odd, which moves
                // the zero frequency of the input to the centre sample (nx/2, ny/2).
                for (unsigned y = 0; y < ny; ++y) {
                    double* dstRe =
                        re.Data() + re.Index(static_cast<int>(x0), static_cast<int>(y), z);
                    double* dstIm =
                        im.Data() + im.Index(static_cast<int>(x0), static_cast<int>(y), z);
                    const double* srcRe = bufRe.data() + static_cast<std::size_t>(y) * colLanes;
                    const double* srcIm = bufIm.data() + static_cast<std::size_t>(y) * colLanes;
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

void cdiFFT::mag(cdiScalarDataset& re, cdiScalarDataset& im, cdiScalarDataset& out)
{
    if (!Covers(re, nx, ny, nz, "Real") || !Covers(im, nx, ny, nz, "Imaginary") ||
        !Covers(out, nx, ny, nz, "Magnitude"))
        return;
    cdiThreads::ForBlocks(static_cast<int>(nz), [&](int zFirst, int zLast) {
        for (unsigned z = static_cast<unsigned>(zFirst); z < static_cast<unsigned>(zLast); ++z)
            for (unsigned y = 0; y < ny; ++y) {
                const int iy = static_cast<int>(y), iz = static_cast<int>(z);
                const double* rowRe = re.Data() + re.Index(0, iy, iz);
                const double* rowIm = im.Data() + im.Index(0, iy, iz);
                double* rowOut = out.Data() + out.Index(0, iy, iz);
                // The squares are x * x, which compilers also make of pow(x, 2.0).
                for (unsigned x = 0; x < nx; ++x)
                    rowOut[x] = std::sqrt(rowIm[x] * rowIm[x] + rowRe[x] * rowRe[x]);
            }
    });
}

void cdiFFT::phase(cdiScalarDataset& re, cdiScalarDataset& im, cdiScalarDataset& out)
{
    if (!Covers(re, nx, ny, nz, "Real") || !Covers(im, nx, ny, nz, "Imaginary") ||
        !Covers(out, nx, ny, nz, "Phase"))
        return;
    cdiThreads::ForBlocks(static_cast<int>(nz), [&](int zFirst, int zLast) {
        for (unsigned z = static_cast<unsigned>(zFirst); z < static_cast<unsigned>(zLast); ++z)
            for (unsigned y = 0; y < ny; ++y) {
                const int iy = static_cast<int>(y), iz = static_cast<int>(z);
                const double* rowRe = re.Data() + re.Index(0, iy, iz);
                const double* rowIm = im.Data() + im.Index(0, iy, iz);
                double* rowOut = out.Data() + out.Index(0, iy, iz);
                for (unsigned x = 0; x < nx; ++x)
                    rowOut[x] = std::atan2(rowIm[x], rowRe[x]);
            }
    });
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

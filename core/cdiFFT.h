// Slice-wise 2-D FFT of k-space volumes, magnitude and phase, binary masks and erosion.
#pragma once

#include "cdiScalarDataset.h"

#include <complex>
#include <mutex>
#include <vector>

// 2-D FFT of every slice. Powers of two: radix-2 decimation in time, the rows first,
// then the columns, several lines at a time (fft2d); FFT2D is the same transform of one
// slice as a plain sequence of steps, for tests. Other lengths: FFTW with a plan made
// once per call (fft2dGeneral). Slices run on the kernel threads. Forward transforms
// treat the centre sample (nx/2, ny/2), halves rounded down, as zero frequency: for even
// lengths a (-1)^(x+y) sign pattern on the output, for odd ones the matching phase ramp
// (CentreFactors); there is no normalisation. Every operation walks the object's own
// sizes; the datasets must be at least that large.
// FFTW's planner keeps global state and is not thread-safe (executing a finished plan
// is): every FFTW plan of the program is made and destroyed under this lock.
std::mutex& cdiFftwPlannerLock();

class cdiFFT {
  public:
    cdiFFT() = default;

    void SetSize(unsigned nx, unsigned ny, unsigned nz);

    // Transforms every slice in place: 'f' forward, 'i' inverse. A size of 0, an
    // unknown direction or a dataset smaller than the sizes is rejected with an
    // "ERROR: " line and the data are left unchanged; false is returned then.
    bool fft2d(cdiScalarDataset& re, cdiScalarDataset& im, char direction = 'f');
    // The same transform through FFTW for any lengths from 1, whatever they are;
    // fft2d takes it for lengths that are not powers of two.
    bool fft2dGeneral(cdiScalarDataset& re, cdiScalarDataset& im, char direction = 'f');
    // The factors exp(2 pi i (n/2) x / n), x = 0..n-1, that turn the plain DFT along an
    // axis of length n into the centred forward transform: exactly +1 and -1 in turn
    // for an even n. Multiplying by their conjugates before an inverse transform (and
    // dividing by nx ny) undoes the forward transform.
    static std::vector<std::complex<double>> CentreFactors(unsigned n);

    void fftshift(cdiScalarDataset& re, cdiScalarDataset& im);
    void fftshiftk(cdiScalarDataset& re, cdiScalarDataset& im);
    void mag(cdiScalarDataset& re, cdiScalarDataset& im, cdiScalarDataset& out);
    void phase(cdiScalarDataset& re, cdiScalarDataset& im, cdiScalarDataset& out);

    // Mask of 1.0 / 0.0: magnitude >= factor * 2/sqrt(pi) * mean magnitude of the
    // inclusive box. The box is clamped to the volume; an empty box gives threshold 0.
    void create_mask(cdiScalarDataset& magnitude, cdiScalarDataset& mask, float factor,
                     unsigned xStart, unsigned yStart, unsigned zStart, unsigned xEnd,
                     unsigned yEnd, unsigned zEnd);
    void apply_mask(cdiScalarDataset& data, cdiScalarDataset& mask);
    // Eight-neighbour erosion of every slice in place; the slice border is kept.
    void erode2d8(cdiScalarDataset& mask);
    // Does nothing.
    void erode2d4(cdiScalarDataset& mask);

    // Building blocks of the transform, public for tests.
    static void BitReversal(unsigned* table, unsigned bits, unsigned n);
    static void WTS(double* cosT, double* sinT, int n, int sign);
    static void FFT1D(double* re, double* im, const double* cosT, const double* sinT, int stages,
                      int n);
    static void Transpose(double* a, int rowLength, int rows);
    void MakeSlice(const cdiScalarDataset& volume, int z, int nx, int ny, double* out);
    // Transforms one slice held in re, im (storage order) and stores it as slice z.
    void FFT2D(double* re, double* im, int nx, int ny, int z, int sign, cdiScalarDataset& outRe,
               cdiScalarDataset& outIm);

    // The transform uses AVX2 instructions where the processor has them, and SSE2 (every
    // x86-64) otherwise; both give the same bits. Tests turn the wide ones off with false
    // to run the baseline code. Returns whether AVX2 is in use from now on.
    static bool AllowWideInstructions(bool allow);

    unsigned GetNx() const { return nx; }
    unsigned GetNy() const { return ny; }
    unsigned GetNz() const { return nz; }

  private:
    unsigned nx = 0;
    unsigned ny = 0;
    unsigned nz = 0;
};

// Combines the images of many receive coils into one complex image per phase cycle.
#pragma once

#include <complex>
#include <string>
#include <vector>

#include "cdiCoilKSpace.h"
#include "cdiScalarDataset.h"

// Roemer's combination in SNR units (Roemer et al. 1990; Kellman and McVeigh 2005),
// slice by slice:
//   1. prewhitening: every sample's coil vector is multiplied by W = L^-1, where
//      psi = L L^H is the coils' noise covariance from the noise lines (no noise
//      lines: psi = I), so that the coils' noise is uncorrelated and of variance 1;
//   2. each coil's image by the forward transform;
//   3. a virtual reference coil: the dominant eigenvector u of the slice's coil
//      covariance, both cycles, gives r_k = u^H rho_k;
//   4. sensitivities s_c(x) = sum over the (2R+1)^2 neighbours y of x, x itself left
//      out, and over both cycles k, of rho_kc(y) conj(r_k(y)): the coils' relative
//      sensitivities, free of the object's phase in either cycle;
//   5. I_k(x) = s(x)^H rho_k(x) / |s(x)| times sqrt(mean psi_cc), with the same s for
//      both cycles, so that I_2 conj(I_1) keeps the phase difference of the cycles.
// Why, in short: the weights are the SNR-optimal ones for the estimated sensitivities;
// they are the same for both cycles; each cycle's phase is the object's phase plus
// the smooth phase of the virtual coil, with no jump where the cycles' phases differ
// by pi (as a reference made of the sum of the cycles would have); and since a voxel
// takes no part in its own weights, the noise of I is that of one coil of the mean
// noise power at every voxel, inside the object and in the background alike.
class cdiCoilCombine {
  public:
    using Complex = std::complex<double>;
    // The neighbourhood of the sensitivities: (2 R + 1)^2 voxels.
    static constexpr int SensitivityRadius = 3;
    // Power iterations for the virtual reference coil; it converges long before.
    static constexpr int PowerIterations = 100;

    // psi(c, d) = mean over the samples of n_c conj(n_d), from noise[c * samples + i];
    // row-major coils x coils.
    static std::vector<Complex> NoiseCovariance(const std::complex<float>* noise, int coils,
                                                long long samples);
    // W = L^-1 with psi = L L^H (Cholesky), lower triangular, row-major; false when psi
    // is not positive definite (a coil without noise, or two that are one).
    static bool WhiteningMatrix(const std::vector<Complex>& psi, int coils,
                                std::vector<Complex>& whitening);
    // The unit eigenvector of the largest eigenvalue of a Hermitian matrix with no
    // negative eigenvalues (row-major n x n), by power iteration from the axis of the
    // largest diagonal entry, its largest entry made real and positive; the first
    // axis for a zero matrix.
    static std::vector<Complex> DominantVector(const std::vector<Complex>& matrix, int n);
    // images: [cycle][coil][y][x] (2 cycles); reference: [cycle][y][x]. out: [coil][y][x],
    // s_c of step 4; the neighbourhood is cut at the slice's edges.
    static void LocalSensitivities(const Complex* images, const Complex* reference, int coils,
                                   int nx, int ny, int radius, Complex* out);
    // out: [cycle][y][x], I_k of step 5 with the factor scale; 0 where s is 0.
    static void CombineImages(const Complex* images, const Complex* sensitivities, int coils,
                              int nx, int ny, double scale, Complex* out);

    // Step 1's noise from the noise lines of kspace (none: psi = I); false when their
    // covariance cannot whiten.
    bool SetNoise(const cdiCoilKSpace& kspace);
    // Combines both cycles of kspace into the k-space of the combined images: the
    // volumes the forward transform turns into I_1 and I_2 (nx x ny x nz each). Slices
    // run on the kernel threads; the result does not depend on their count.
    bool Combine(const cdiCoilKSpace& kspace, cdiScalarDataset& real1, cdiScalarDataset& imag1,
                 cdiScalarDataset& real2, cdiScalarDataset& imag2);
    const std::string& LastError() const { return error; }

    // The image of one coil and cycle of kspace, as the forward transform gives it
    // (no prewhitening): the per-coil reconstruction.
    static bool CoilImage(const cdiCoilKSpace& kspace, int cycle, int coil, cdiScalarDataset& real,
                          cdiScalarDataset& imag);

  private:
    std::vector<Complex> whitening;
    double scale = 1.0;
    int coils = 0;
    std::string error;
};

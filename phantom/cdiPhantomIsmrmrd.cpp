// The phantom written as ISMRMRD raw data: many receive coils, correlated noise, noise lines.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cdiAtomicFile.h"
#include "cdiIsmrmrdFile.h"
#include "cdiPhantom.h"

// Builds one k-space per echo for this dataset, each holding every coil and both cycles, fills
// them with scaled and rounded values, adds noise lines to the first echo's k-space alone, and
// writes them all to path under the dataset's group.
bool cdiPhantom::WriteIsmrmrd(const std::string& path, char dataset, std::string& error) const
{
    const int nx = options.nx, ny = options.ny, nz = options.nz, n = options.coils;
    // 'x' gives 0, 'y' gives 1 and any other letter 2; the index only feeds the seed, so that each
    // dataset draws its own noise.
    const int datasetIndex = dataset == 'x' ? 0 : dataset == 'y' ? 1 : 2;
    // An echo count under 1 is taken as one echo.
    const int echoes = std::max(1, options.echoes.count);
    std::vector<cdiCoilKSpace> kspaces(static_cast<std::size_t>(echoes));
    for (cdiCoilKSpace& echoKSpace : kspaces)
        echoKSpace.Resize(nx, ny, nz, n);
    // Only this first k-space carries the noise lines.
    cdiCoilKSpace& kspace = kspaces.front();
    // The noise of the coils, drawn as L z with R = L L^T and z independent.
    const std::vector<double> l = NoiseFactor(n);
    // The same seed and dataset give the same noise, as long as the draws are made in the same
    // order. For example, seed 1 with dataset 'y' seeds 104730.
    std::mt19937 random(options.seed * 104729u + static_cast<unsigned>(datasetIndex));
    std::normal_distribution<double> gauss(0.0, 1.0);
    // Draws n complex standard normals and multiplies them by the lower triangle of L, read row by
    // row as an n x n matrix with only k <= c used. Each call takes 2n draws from the one
    // generator, so any change to the order of calls changes every later noise value.
    const auto correlated = [&](std::vector<std::complex<double>>& out) {
        std::vector<std::complex<double>> z(static_cast<std::size_t>(n));
        for (auto& v : z)
            v = {gauss(random), gauss(random)};
        for (int c = 0; c < n; ++c) {
            std::complex<double> sum = 0.0;
            for (int k = 0; k <= c; ++k)
                sum += l[static_cast<std::size_t>(c) * n + k] * z[static_cast<std::size_t>(k)];
            out[static_cast<std::size_t>(c)] = sum;
        }
    };
    // sigma applies to the real part and the imaginary part separately.
    const double sigma = options.noise * Magnitude; // of each part of each coil's image

    // Every echo's coil images, cycle by cycle, turned into k-space; one scale for all, so
    // that the echoes keep their magnitudes' decay.
    std::vector<cdiScalarDataset> re(static_cast<std::size_t>(2 * n * echoes)),
        im(static_cast<std::size_t>(2 * n * echoes));
    // Echo first, then cycle, then coil. For example, with n = 4, echo 1, cycle 0 and coil 2 the
    // slot is (2 + 0) * 4 + 2 = 10.
    const auto slot = [&](int echo, int k, int c) {
        return static_cast<std::size_t>((echo * 2 + k) * n + c);
    };
    double largest = 0.0;
    for (int echo = 0; echo < echoes; ++echo)
        for (int k = 0; k < 2; ++k) {
            // With a single coil there is no sensitivity or coil noise to add, so Images supplies
            // the data directly.
            if (n == 1) {
                // One coil: the raw files' images, noise and all.
                Images(dataset, k + 1, re[slot(echo, k, 0)], im[slot(echo, k, 0)], echo);
            } else {
                // With many coils the object is imaged without noise; each coil's sensitivity and
                // the correlated noise are then applied voxel by voxel below.
                Options quiet = options;
                quiet.noise = 0.0;
                cdiScalarDataset objectRe, objectIm;
                cdiPhantom(quiet).Images(dataset, k + 1, objectRe, objectIm, echo);
                std::vector<std::complex<double>> noise(static_cast<std::size_t>(n));
                for (int c = 0; c < n; ++c) {
                    // The copies give each coil's volume the object's size and spacing before
                    // SetValue overwrites every voxel.
                    cdiScalarDataset coilRe(objectRe), coilIm(objectIm);
                    re[slot(echo, k, c)].Swap(coilRe);
                    im[slot(echo, k, c)].Swap(coilIm);
                }
                for (int z = 0; z < nz; ++z)
                    for (int y = 0; y < ny; ++y)
                        for (int x = 0; x < nx; ++x) {
                            // One draw per voxel is shared by the coils: the noise is correlated
                            // across coils at a voxel and independent between voxels.
                            correlated(noise);
                            const std::complex<double> object(objectRe.GetValue(x, y, z),
                                                              objectIm.GetValue(x, y, z));
                            for (int c = 0; c < n; ++c) {
                                const std::complex<double> v =
                                    Sensitivity(c, x, y) * object +
                                    sigma * noise[static_cast<std::size_t>(c)];
                                re[slot(echo, k, c)].SetValue(x, y, z, v.real());
                                im[slot(echo, k, c)].SetValue(x, y, z, v.imag());
                            }
                        }
            }
            // The largest part is taken over all echoes, cycles and coils after the transform, so
            // one scale serves every echo.
            for (int c = 0; c < n; ++c) {
                cdiScalarDataset& coilRe = re[slot(echo, k, c)];
                cdiScalarDataset& coilIm = im[slot(echo, k, c)];
                ToKSpace(dataset, coilRe, coilIm);
                for (std::size_t v = 0; v < coilRe.Size(); ++v)
                    largest = std::max(
                        {largest, std::fabs(coilRe.Data()[v]), std::fabs(coilIm.Data()[v])});
            }
        }
    // Scaled and rounded as the raw files are (a 16-bit converter), so that one coil
    // gives the raw files' k-space exactly.
    const double scale = largest > 0.0 ? FullScale / largest : 1.0;
    // This second pass can run only once largest is known. Each slice is stored row by row, at
    // index y * nx + x.
    for (int echo = 0; echo < echoes; ++echo)
        for (int k = 0; k < 2; ++k)
            for (int c = 0; c < n; ++c)
                for (int z = 0; z < nz; ++z) {
                    std::complex<float>* slice =
                        kspaces[static_cast<std::size_t>(echo)].Slice(k, c, z);
                    const cdiScalarDataset& coilRe = re[slot(echo, k, c)];
                    const cdiScalarDataset& coilIm = im[slot(echo, k, c)];
                    for (int y = 0; y < ny; ++y)
                        for (int x = 0; x < nx; ++x)
                            slice[static_cast<std::size_t>(y) * nx + x] = {
                                static_cast<float>(std::lround(coilRe.GetValue(x, y, z) * scale)),
                                static_cast<float>(std::lround(coilIm.GetValue(x, y, z) * scale))};
                }
    // Noise lines: the k-space noise of the data, whose parts have sigma / sqrt(nx ny)
    // (the images' noise through the normalised transform), at the same scale.
    kspace.noiseLines = NoiseLines;
    // nx samples per noise line, stored coil by coil: sample s of coil c sits at c * noiseSamples
    // + s.
    kspace.noiseSamples = static_cast<long long>(NoiseLines) * nx;
    kspace.noise.resize(static_cast<std::size_t>(n) * kspace.noiseSamples);
    // For example, with nx = ny = 64 each part has sigma / 64 before the data's scale is applied.
    const double noiseScale = sigma / std::sqrt(static_cast<double>(nx) * ny) * scale;
    std::vector<std::complex<double>> noise(static_cast<std::size_t>(n));
    // These draws continue the generator after the images, so they also depend on the sizes and
    // the echo count.
    for (long long s = 0; s < kspace.noiseSamples; ++s) {
        correlated(noise);
        for (int c = 0; c < n; ++c) {
            const std::complex<double> v = noiseScale * noise[static_cast<std::size_t>(c)];
            kspace.noise[static_cast<std::size_t>(c) * kspace.noiseSamples + s] = {
                static_cast<float>(std::lround(v.real())),
                static_cast<float>(std::lround(v.imag()))};
        }
    }

    cdiIsmrmrdHeader header;
    header.encodedNx = header.reconNx = nx;
    header.encodedNy = header.reconNy = ny;
    // The header takes its fields of view in mm; they are converted here from metres.
    for (double* fov : {header.encodedFovMm, header.reconFovMm}) {
        fov[0] = FOV * 1000.0;
        fov[1] = fovY * 1000.0;
        fov[2] = SliceThickness * 1000.0;
    }
    header.sliceLimit = nz;
    header.cycleLimit = 2;
    header.receiverChannels = n;
    // Taken at the 3 T written just below.
    header.resonanceHz = std::llround(Gamma * 3.0);
    header.fieldStrengthT = 3.0;
    header.userDoubles = {{"cdi_gamma_Hz_per_T", Gamma}, {"cdi_Tc_s", Tc}};
    // The echo count and echo times, in ms, are set only when there is more than one echo.
    if (echoes > 1) {
        header.echoLimit = echoes;
        for (int echo = 0; echo < echoes; ++echo)
            header.echoTimesMs.push_back(options.echoes.EchoTime(echo) * 1000.0);
    }
    cdiIsmrmrdLineOrder order;
    // The slice order is given to the line order here, since the file's lines say where they go.
    order.interleavedSlices = options.sortSlices;
    order.alternateCycles = options.alternateSlices;
    const std::string group = dataset == 'x' ? "Bx" : dataset == 'y' ? "By" : "Bz";
    cdiIsmrmrdFile file;
    std::vector<const cdiCoilKSpace*> written;
    for (const cdiCoilKSpace& echoKSpace : kspaces)
        written.push_back(&echoKSpace);
    // Evaluation stops at the first failure, so a failed Create skips both the write and the
    // Close.
    if (!file.Create(path, group) || !file.WriteEchoes(header, written, order) || !file.Close()) {
        error = "cannot write " + std::string(IsmrmrdFile) + ": " + file.LastError();
        return false;
    }
    return true;
}

// Writes every dataset of the phantom through one temporary path, giving each dataset its own
// group, and commits that path to the real one only after every write has succeeded.
bool cdiPhantom::WriteIsmrmrdFile(const std::string& path, std::string& error) const
{
    cdiAtomicFile file(path);
    // A temporary file with no path counts as a failure too.
    if (!file.IsOpen() || file.TemporaryPath().empty()) {
        error = "cannot write " + path + (file.Error().empty() ? "" : ": " + file.Error());
        return false;
    }
    // A Bz-only phantom holds its Bz dataset alone.
    if (disk ? !WriteIsmrmrd(file.TemporaryPath(), 'z', error)
             : (!WriteIsmrmrd(file.TemporaryPath(), 'x', error) ||
                !WriteIsmrmrd(file.TemporaryPath(), 'y', error) ||
                (options.dimensions == 3 && !WriteIsmrmrd(file.TemporaryPath(), 'z', error))))
        return false;
    // Reached only when every dataset was written; after an earlier failure, the error is the one
    // WriteIsmrmrd set.
    if (!file.Commit()) {
        error = "cannot write " + path + (file.Error().empty() ? "" : ": " + file.Error());
        return false;
    }
    return true;
}

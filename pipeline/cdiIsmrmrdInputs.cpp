// The ISMRMRD raw files of a run: the cycle counter, descriptions, fields of view, memory.
#include "cdiIsmrmrdInputs.h"

#include <algorithm>
#include <cmath>

#include "cdiVariables.h"

namespace {

// Lines the reader takes from the file at once (cdiIsmrmrdFile reads them in blocks).
constexpr std::uint64_t LinesPerRead = 64;

std::uint64_t Add(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::uint64_t Times(std::uint64_t a, std::uint64_t b)
{
    return (b != 0 && a > UINT64_MAX / b) ? UINT64_MAX : a * b;
}

} // namespace

namespace cdiIsmrmrdInputs {

bool CycleIndex(const cdiVariables& vars, cdiCycleIndex& index)
{
    if (vars.ismrmrd_cycle_index[0] == '\0') {
        index = cdiCycleIndex::Set;
        return true;
    }
    return cdiParseCycleIndex(vars.ismrmrd_cycle_index, index);
}

std::string Describe(const cdiDataset& dataset)
{
    return "The raw file '" + dataset.rawFile + "' of the " + dataset.name +
           " dataset (ISMRMRD, group '" + dataset.ismrmrdGroup + "')";
}

bool SameFieldOfView(double bFov, double fovMm)
{
    for (const double millimetresPer : {1000.0, 10.0, 1.0})
        if (std::fabs(bFov * millimetresPer - fovMm) <= FovTolerance * std::fabs(fovMm))
            return true;
    return false;
}

std::uint64_t ReadingBytes(const cdiIsmrmrdSurvey& survey, int threads)
{
    const std::uint64_t complexFloat = 8, complexDouble = 16;
    const std::uint64_t coils = static_cast<std::uint64_t>(std::max(1, survey.coils));
    const std::uint64_t slice = static_cast<std::uint64_t>(std::max(0, survey.nx)) *
                                static_cast<std::uint64_t>(std::max(0, survey.ny));
    const std::uint64_t voxels = Times(slice, static_cast<std::uint64_t>(std::max(0, survey.nz)));
    std::uint64_t bytes = Times(Times(2 * coils, voxels), complexFloat); // both cycles
    bytes = Add(bytes,
                Times(Times(coils, static_cast<std::uint64_t>(survey.noiseSamples)), complexFloat));
    bytes = Add(bytes, Times(voxels, 4 * sizeof(double))); // the four k-space volumes
    // The lines read at once, twice: as HDF5 reads them from the file and as it hands
    // their samples over (measured with 1000 coils, the peak needs both).
    bytes = Add(bytes, Times(Times(2 * LinesPerRead * coils,
                                   static_cast<std::uint64_t>(survey.header.encodedNx)),
                             complexFloat));
    if (survey.coils > 1) {
        // Each thread's slices: the coils' images of both cycles, the sensitivities, the
        // reference and combined images of both cycles, two work slices and two more
        // of the sensitivities' sums.
        const std::uint64_t slices = 3 * coils + 8;
        bytes = Add(bytes, Times(Times(static_cast<std::uint64_t>(std::max(1, threads)), slices),
                                 Times(slice, complexDouble)));
        // Matrices of coils x coils: the noise covariance, its Cholesky factor and the
        // whitening matrix while the noise is set; then the whitening matrix and each
        // thread's covariance of the coils' images.
        const std::uint64_t matrices =
            std::max<std::uint64_t>(3, 1 + static_cast<std::uint64_t>(std::max(1, threads)));
        bytes = Add(bytes, Times(matrices, Times(Times(coils, coils), complexDouble)));
    }
    return bytes;
}

} // namespace cdiIsmrmrdInputs

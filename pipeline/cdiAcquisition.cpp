// Acquisition: each dataset's raw file is read into the k-space of both phase cycles,
// which is written to the k-space files that the reconstruction reads back. A dataset
// given as images has none: the log says so.
#include "cdiLog.h"
#include "cdiRawSource.h"
#include "cdiStages.h"
#include "cdiVariables.h"

bool cdiStages::AcquireDataset(const cdiDataset& dataset)
{
    if (!Step("Acquisition", dataset.name))
        return false;
    if (dataset.source->GivesImages()) {
        // The scanner made the images: there is no raw file to read, no k-space to write.
        log.Progress(dataset.NoAcquisitionLine());
        log.EndProgress();
        return true;
    }
    cdiScalarDataset real1, imag1, real2, imag2;
    for (cdiScalarDataset* volume : {&real1, &imag1, &real2, &imag2})
        NewUnsetVolume(*volume); // a complete read sets every value; a short one stops the run

    log.Progress(dataset.ReadingLine());
    const long long expected = 4 * voxels;
    cdiFileDigest digest;
    std::string error;
    const long long n = dataset.source->Read(
        vars, dataset, plan, {real1, imag1, real2, imag2}, [this] { return StopRequested(); },
        digest, error);
    if (n < 0)
        return Stop(error);
    if (StopRequested())
        return Stop("Stopped by the user.");
    if (digest.size > 0)
        digests[dataset.rawFile] = digest;
    log.Progress(dataset.CountLine(n));
    log.EndProgress();
    if (n < expected)
        return Stop(dataset.source->Describe(dataset) + " is missing or short: " +
                    std::to_string(n) + " of " + std::to_string(expected) + " values read.");

    struct {
        cdiScalarDataset& volume;
        std::string name;
    } files[] = {{real1, dataset.KSpaceFile('r', 1)},
                 {imag1, dataset.KSpaceFile('i', 1)},
                 {real2, dataset.KSpaceFile('r', 2)},
                 {imag2, dataset.KSpaceFile('i', 2)}};
    for (const auto& file : files) {
        if (!WriteLast(file.volume, file.name))
            return false;
        // "Writing external files: kspcBxr1.dat kspcBxi1.dat kspcBxr2.dat kspcBxi2.dat"
        log.Detail((&file == files ? "Writing external files: " : "") + file.name +
                   (&file == files + 3 ? "" : " "));
    }
    log.EndDetail();
    return true; // the four volumes are released here
}

bool cdiStages::Acquire()
{
    for (const cdiDataset& dataset : plan.datasets)
        if (!AcquireDataset(dataset))
            return false;
    log.EndProgress();
    return true;
}

// Acquisition: each dataset's raw file is read into the k-space of both phase cycles,
// which is written to the k-space files that the reconstruction reads back.
#include "cdiLog.h"
#include "cdiStages.h"
#include "cdiVariables.h"

bool cdiStages::AcquireDataset(const cdiDataset& dataset)
{
    if (!Step("Acquisition", dataset.name))
        return false;
    cdiScalarDataset real1, imag1, real2, imag2;
    for (cdiScalarDataset* volume : {&real1, &imag1, &real2, &imag2})
        NewUnsetVolume(*volume); // a complete read sets every value; a short one stops the run
    raw.SetPFilename(plan.In(dataset.rawFile).c_str());
    raw.SetSortSlices(vars.sort_slices);
    raw.SetAlternateSlices(vars.alternate_slices);

    log.Progress(dataset.ReadingLine());
    const long long expected = 4 * voxels;
    long long n = 0;
    if (dataset.ismrmrd) {
        // Read through HDF5: the record hashes the file once the run is over.
        n = ReadIsmrmrd(dataset, real1, imag1, real2, imag2);
        if (n < 0)
            return false;
    } else {
        // The file is hashed for the run's record as it is read, in the same pass.
        cdiSha256 digest;
        raw.SetDigest(&digest);
        n = rawReady ? raw.ReadData(real1, imag1, real2, imag2) : 0;
        raw.SetDigest(nullptr);
        if (StopRequested())
            return Stop("Stopped by the user.");
        if (digest.Length() > 0)
            digests[dataset.rawFile] = {digest.Length(), digest.HexDigest()};
    }
    log.Progress(dataset.CountLine(n));
    log.EndProgress();
    if (n < expected)
        return Stop("The raw file '" + dataset.rawFile + "' of the " + dataset.name +
                    " dataset is missing or short: " + std::to_string(n) + " of " +
                    std::to_string(expected) + " values read.");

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

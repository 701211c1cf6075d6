// A raw scanner file as a dataset's raw source: checked by its size, read and hashed in one pass.
#include "cdiPFileSource.h"

#include <filesystem>

#include "cdiDataset.h"
#include "cdiPFileLayout.h"
#include "cdiPFileReader.h"
#include "cdiRunPlan.h"
#include "cdiVariables.h"

namespace {

// The size of the regular file at path; -1 when there is none.
long long RegularFileBytes(const std::string& path)
{
    // The error_code overloads turn a missing or unreadable path into -1 instead of an exception;
    // a directory or other non-regular file also gives -1.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::is_regular_file(status))
        return -1;
    const auto bytes = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<long long>(bytes);
}

} // namespace

std::string cdiPFileSource::Describe(const cdiDataset& dataset) const
{
    return "The raw file '" + dataset.rawFile + "' of the " + dataset.name + " dataset";
}

std::string cdiPFileSource::ShortFileProblem(const cdiDataset& dataset, const cdiRunPlan& plan,
                                             long long fileBytes)
{
    // A negative header size in the plan means the layout's default header size.
    const cdiPFileLayout layout(plan.nx, plan.ny,
                                plan.headerSize >= 0 ? plan.headerSize
                                                     : cdiPFileLayout::DefaultHeaderSize);
    // A missing file (-1) is measured as an empty file, so the message reports 0 values read.
    const long long count = layout.ValuesHeld(fileBytes < 0 ? 0 : fileBytes, plan.nz);
    // Four values per voxel, one for each of the four volumes that Read fills; for example, 64 by
    // 64 by 8 voxels expects 131072 values.
    const long long expected = 4LL * plan.nx * plan.ny * plan.nz;
    if (count >= expected)
        return std::string();
    return cdiPFileSource().Describe(dataset) + " is missing or short: " + std::to_string(count) +
           " of " + std::to_string(expected) + " values read.";
}

void cdiPFileSource::Check(const cdiVariables&, const cdiDataset& dataset, cdiRunPlan& plan)
{
    // Sizes that are refused already leave nothing to measure the file against.
    if (!plan.Problems().empty() || !cdiScalarDataset::ValidSize(plan.nx, plan.ny, plan.nz))
        return;
    // The file is measured at the path that plan.In gives for the dataset's raw file, which is the
    // same path Read opens.
    const std::string problem =
        ShortFileProblem(dataset, plan, RegularFileBytes(plan.In(dataset.rawFile)));
    if (!problem.empty())
        plan.AddProblem(problem);
}

std::string cdiPFileSource::Note(const cdiDataset& dataset, const cdiRunPlan& plan) const
{
    const long long bytes = RegularFileBytes(plan.In(dataset.rawFile));
    if (bytes < 0)
        return std::string();
    return "raw file '" + dataset.rawFile + "' of the " + dataset.name +
           " dataset: " + std::to_string(bytes) + " bytes";
}

long long cdiPFileSource::Read(const cdiVariables& vars, const cdiDataset& dataset,
                               const cdiRunPlan& plan, cdiKSpaceVolumes volumes,
                               const std::function<bool()>& stop, cdiFileDigest& digest,
                               std::string&) const
{
    cdiPFileReader raw;
    // When SetSize refuses the sizes, nothing is read and Read returns 0 values.
    const bool ready = raw.SetSize(plan.nx, plan.ny, plan.nz);
    raw.SetCDIType(vars.cdi_type);
    raw.SetByteSwap(vars.byte_swap);
    if (plan.headerSize >= 0)
        raw.SetHeaderSize(plan.headerSize);
    raw.SetStopCheck(stop);
    const std::string path = plan.In(dataset.rawFile);
    raw.SetPFilename(path.c_str());
    raw.SetSortSlices(vars.sort_slices);
    raw.SetAlternateSlices(vars.alternate_slices);
    // The file is hashed for the run's record as it is read, in the same pass.
    cdiSha256 sha;
    raw.SetDigest(&sha);
    const long long n =
        ready ? raw.ReadData(volumes.real1, volumes.imag1, volumes.real2, volumes.imag2) : 0;
    // The reader is detached from the digest before sha, a local, goes out of scope.
    raw.SetDigest(nullptr);
    // The caller's digest is replaced only when some bytes were hashed; otherwise it is left as it
    // was.
    if (sha.Length() > 0)
        digest = {sha.Length(), sha.HexDigest()};
    return n;
}

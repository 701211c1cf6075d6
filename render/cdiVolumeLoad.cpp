// What the viewer does with a file it is asked to load, without any window.
#include "cdiVolumeLoad.h"
#include "cdiParse.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <new>

#include "cdiMemory.h"
#include "cdiNiftiFile.h"
#include "cdiVTKReader.h"
#include "cdiVTKWriter.h"

namespace {

using Decision = cdiLoadOutcome::Decision;

template <typename... Args> std::string Format(const char* format, Args... args)
{
    // snprintf cuts a message of 1024 characters or more to 1023 and ends it with a null
    // character.
    char text[1024];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// A base-10 integer filling the whole text (leading blanks and a sign allowed),
// as the fields' own conversion takes it.
bool ToLong(const std::string& text, long& value)
{
    // What counts as a number is left to cdiParseInteger; a false result leaves value as it was.
    long long parsed = 0;
    if (!cdiParseInteger(text, parsed))
        return false;
    value = static_cast<long>(parsed);
    return true;
}

void Refuse(cdiLoadOutcome& outcome, const std::string& message)
{
    outcome.decision = Decision::Refused;
    // Errors build up, so one load can be refused with several messages, one per bad field.
    outcome.errors.push_back(message);
}

// Sizes the outcome's volume with zeros; refuses the load when the volume would
// not fit in memory.
bool Allocate(cdiLoadOutcome& outcome)
{
    const int nx = outcome.nx, ny = outcome.ny, nz = outcome.nz;
    std::string why;
    // The size check through cdiMemory comes first; a bad_alloc from SetSize is still caught and
    // turned into the same kind of refusal, without the reason text.
    if (!cdiMemory::Fits(cdiMemory::VolumeBytes(nx, ny, nz), why)) {
        Refuse(outcome, Format("Error: Not enough memory for a volume of %d x %d x %d: %s", nx, ny,
                               nz, why.c_str()));
        return false;
    }
    try {
        // The raw and VTK readers fill this volume with unit spacing.
        outcome.volume.SetSize(nx, ny, nz, 1.0, 1.0, 1.0);
        return true;
    } catch (const std::bad_alloc&) {
        Refuse(outcome,
               Format("Error: Not enough memory for a volume of %d x %d x %d", nx, ny, nz));
        return false;
    }
}

// Sizes that would take every value of a raw file: the typed Nx and Ny with
// another Nz, then square slices of the usual sizes.
std::string SizesThatFit(long long values, int nx, int ny)
{
    std::string fits;
    const auto add = [&fits](long long x, long long y, long long z) {
        const std::string sizes =
            std::to_string(x) + " x " + std::to_string(y) + " x " + std::to_string(z);
        // Skips a size already listed: for Nx = Ny = 64 the typed sizes and the first square size
        // would otherwise appear twice.
        if (fits.find(sizes) == std::string::npos)
            fits += (fits.empty() ? "" : ", ") + sizes;
    };
    // Example: 2097152 values with Nx = Ny = 100 give no typed fit, then 64 x 64 x 512, 128 x 128
    // x 128, 256 x 256 x 32 and 512 x 512 x 8.
    const long long slice = static_cast<long long>(nx) * ny;
    if (values % slice == 0)
        add(nx, ny, values / slice);
    for (long long side : {64, 128, 256, 512})
        if (values % (side * side) == 0)
            add(side, side, values / (side * side));
    return fits.empty() ? "no Nx x Ny x Nz of these sizes fits" : "would fit: " + fits;
}

void ReadRaw(const cdiLoadRequest& request, cdiLoadOutcome& outcome, std::istream* in,
             long long fileBytes)
{
    const int nx = outcome.nx, ny = outcome.ny, nz = outcome.nz;
    const long long needed = static_cast<long long>(nx) * ny * nz;
    // A raw file that could not be opened still gets a zero-filled volume and the OpenFailed
    // decision, so the pane shows empty instead of the load being refused.
    if (!in) {
        // The user sees an empty pane for a file that cannot be opened.
        if (!Allocate(outcome))
            return;
        outcome.decision = Decision::OpenFailed;
        outcome.errors.push_back(
            "Error: Could not open the file " + request.fileName + ": " +
            (outcome.openError.empty() ? std::string("it cannot be read") : outcome.openError));
        return;
    }
    // Only whole values count; trailing bytes short of one value are ignored.
    const long long available = fileBytes / cdiVTKWriter::BytesPerValue;
    if (available < needed) {
        Refuse(outcome, Format("Error: %s holds %lld values, fewer than Nx x Ny x Nz = %d x %d x "
                               "%d = %lld",
                               request.fileName.c_str(), available, nx, ny, nz, needed));
        return;
    }
    if (!Allocate(outcome))
        return;
    cdiVTKReader reader;
    reader.SetSize(nx, ny, nz);
    const int read = reader.ReadRawBinary(*in, outcome.volume);
    // A short read frees the data, so a refused outcome holds no half-filled volume.
    if (read != needed) {
        Refuse(outcome, Format("Error: %s could be read only in part (%d of %lld values)",
                               request.fileName.c_str(), read, needed));
        outcome.volume.deleteScalarDataset();
        return;
    }
    outcome.decision = Decision::Loaded;
    // Extra values do not stop the load; the warning lists sizes that would use every value.
    if (available > needed)
        outcome.warnings.push_back(
            Format("Warning: %s holds %lld values, more than %d x %d x %d = %lld; %s",
                   request.fileName.c_str(), available, nx, ny, nz, needed,
                   SizesThatFit(available, nx, ny).c_str()));
}

void ReadVTK(const cdiLoadRequest& request, cdiLoadOutcome& outcome, std::istream* in,
             long long fileBytes)
{
    int nx = 0, ny = 0, nz = 0;
    // A missing stream and an unreadable DIMENSIONS line give the same refusal.
    if (!in || !cdiVTKReader::ReadVTKDimensions(*in, nx, ny, nz)) {
        Refuse(outcome, "Error: " + request.fileName + " has no usable DIMENSIONS line");
        return;
    }
    outcome.nx = nx;
    outcome.ny = ny;
    outcome.nz = nz;
    const long long needed = static_cast<long long>(nx) * ny * nz;
    // The length of the header the writer would make for these dimensions; the size check assumes
    // the file's header is that long.
    const long long header = static_cast<long long>(cdiVTKWriter::VTKHeader(nx, ny, nz).size());
    // Checked before allocating, so that a wrong header cannot ask for gigabytes.
    const std::string shortFile = Format("Error: %s holds fewer than the %d x %d x %d values of "
                                         "its DIMENSIONS line",
                                         request.fileName.c_str(), nx, ny, nz);
    // For 10 x 10 x 10 the file must hold at least that header plus 1000 values of BytesPerValue
    // bytes.
    if ((fileBytes - header) / cdiVTKWriter::BytesPerValue < needed || fileBytes < header) {
        Refuse(outcome, shortFile);
        return;
    }
    if (!Allocate(outcome))
        return;
    // Reading the dimensions moved through the stream and may have set its end or fail flags;
    // clear comes before seekg so that the rewind to byte 0 takes effect.
    in->clear();
    in->seekg(0);
    cdiVTKReader reader;
    reader.SetSize(nx, ny, nz);
    if (reader.ReadFile(*in, outcome.volume) != needed) {
        Refuse(outcome, shortFile);
        outcome.volume.deleteScalarDataset();
        return;
    }
    outcome.decision = Decision::Loaded;
}

// The stream only shows whether the file opened; cdiReadNifti reads by file name into a local
// volume, which is swapped into the outcome only on success, so a failure leaves the outcome's
// volume untouched.
void ReadNifti(const cdiLoadRequest& request, cdiLoadOutcome& outcome, const std::istream* in)
{
    std::string error;
    cdiScalarDataset volume;
    if (!in) {
        Refuse(outcome, "Error: " + request.fileName + " cannot be opened");
        return;
    }
    cdiNiftiGeometry geometry;
    if (!cdiReadNifti(request.fileName, volume, geometry, error)) {
        Refuse(outcome, "Error: " + error);
        return;
    }
    outcome.hasAffine = geometry.hasAffine;
    // The 3 x 4 affine is copied whether or not hasAffine is set.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            outcome.affine[row][column] = geometry.affine[row][column];
    outcome.nx = volume.GetNx();
    outcome.ny = volume.GetNy();
    outcome.nz = volume.GetNz();
    outcome.volume.Swap(volume);
    outcome.decision = Decision::Loaded;
}

} // namespace

cdiLoadOutcome cdiCheckLoad(const cdiLoadRequest& request)
{
    cdiLoadOutcome outcome;
    // The extension is compared without a dot, while NIfTI is recognised from the whole file name,
    // so that ".nii.gz" is found.
    const bool raw = request.extension == "dat";
    outcome.vtk = request.extension == "vtk";
    outcome.nifti = cdiIsNiftiName(request.fileName);
    if (!raw && !outcome.vtk && !outcome.nifti) {
        Refuse(outcome, "Error: Only .dat, .vtk, .nii and .nii.gz files can be loaded, not \"" +
                            request.fileName + "\"");
        return outcome;
    }
    // Loaded here means the load may go on; the read step later sets the final decision.
    outcome.decision = Decision::Loaded;
    // VTK and NIfTI files give their own sizes, so the typed Nx, Ny and Nz are parsed only for raw
    // files.
    if (outcome.vtk || outcome.nifti)
        return outcome;

    const std::string* const texts[] = {&request.nxText, &request.nyText, &request.nzText};
    const char* const names[] = {"Nx", "Ny", "Nz"};
    long sizes[3] = {0, 0, 0};
    // All three fields are checked before returning, so each bad one gets its own message, in both
    // errors and consoleLines.
    for (int axis = 0; axis < 3; ++axis) {
        if (!ToLong(*texts[axis], sizes[axis])) {
            const std::string message =
                Format("Error: Could not load %s: %s must be a whole number, not \"%s\"",
                       request.fileName.c_str(), names[axis], texts[axis]->c_str());
            Refuse(outcome, message);
            outcome.consoleLines.push_back(message);
        }
    }
    if (outcome.decision == Decision::Refused)
        return outcome;
    if (sizes[0] <= 0 || sizes[1] <= 0 || sizes[2] <= 0) {
        Refuse(outcome, Format("Error: Nx, Ny and Nz must be positive, not %ld x %ld x %ld",
                               sizes[0], sizes[1], sizes[2]));
        return outcome;
    }
    // Positive sizes can still be too many values together; the refusal gives INT_MAX as the
    // limit.
    if (!cdiScalarDataset::ValidSize(sizes[0], sizes[1], sizes[2])) {
        Refuse(outcome, Format("Error: A volume of %ld x %ld x %ld values is too large (at most "
                               "%d values)",
                               sizes[0], sizes[1], sizes[2], INT_MAX));
        return outcome;
    }
    outcome.nx = static_cast<int>(sizes[0]);
    outcome.ny = static_cast<int>(sizes[1]);
    outcome.nz = static_cast<int>(sizes[2]);
    return outcome;
}

void cdiReadLoad(const cdiLoadRequest& request, cdiLoadOutcome& outcome, std::istream* in,
                 long long fileBytes)
{
    // Expects an outcome from cdiCheckLoad, whose flags choose the reader; in may be null when the
    // file did not open.
    if (outcome.decision == Decision::Refused)
        return;
    if (outcome.nifti)
        ReadNifti(request, outcome, in);
    else if (outcome.vtk)
        ReadVTK(request, outcome, in, fileBytes);
    else
        ReadRaw(request, outcome, in, fileBytes);
}

cdiLoadOutcome cdiLoadVolumeFile(const cdiLoadRequest& request)
{
    cdiLoadOutcome outcome = cdiCheckLoad(request);
    if (outcome.decision == Decision::Refused)
        return outcome;
    std::error_code error;
    std::ifstream file;
    // Stays -1 unless the file opened; a negative size hands the reader a null stream.
    long long bytes = -1;
    // Only a regular file is read: opening a pipe would wait for a writer, and a
    // folder or device holds no volume.
    if (std::filesystem::is_regular_file(request.fileName, error)) {
        // errno is cleared first, so a stale errno is not reported as the reason the open failed.
        errno = 0;
        file.open(request.fileName, std::ios::binary | std::ios::in | std::ios::ate);
        if (file) {
            // The file was opened at its end, so tellg gives its size in bytes before the rewind.
            bytes = static_cast<long long>(file.tellg());
            file.seekg(0);
        } else {
            outcome.openError = errno != 0 ? std::strerror(errno) : "it cannot be read";
        }
    } else if (error) {
        outcome.openError = error.message();
    } else {
        // When the path exists but is no regular file, the message tells that apart from a missing
        // path.
        outcome.openError = std::filesystem::exists(request.fileName, error)
                                ? "it is no regular file"
                                : "No such file or directory";
    }
    cdiReadLoad(request, outcome, bytes >= 0 ? &file : nullptr, bytes);
    return outcome;
}

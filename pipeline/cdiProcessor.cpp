// The CDI processing pipeline: set-up, acquisition, reconstruction and current density.
#include "cdiProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <new>
#include <sstream>
#include <string>

#include "cdiConstants.h"
#include "cdiDerivative.h"
#include "cdiFFT.h"
#include "cdiLog.h"
#include "cdiMemory.h"
#include "cdiPFileReader.h"
#include "cdiRunControl.h"
#include "cdiScalarDataset.h"
#include "cdiUnwrap.h"
#include "cdiVTKReader.h"
#include "cdiVTKWriter.h"
#include "cdiVariables.h"
#include "cdiVersion.h"

namespace {

using namespace cdiConstants;

// The FFT and the sample box need slices of at least this many voxels per side.
constexpr int MinimumSliceSide = 8;

bool IsPowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

bool TextIs(const char* field, const char* text)
{
    return std::strcmp(field, text) == 0;
}

// Header size of the raw files for a platform version; -1 when unknown.
int HeaderSizeOfPlatform(const char* version)
{
    static const struct {
        const char* version;
        int bytes;
    } table[] = {{"5.x", 39940}, {"8.x", 39984}, {"11.x", 61464}, {"12.x", 66072}};
    for (const auto& entry : table)
        if (TextIs(version, entry.version))
            return entry.bytes;
    return -1;
}

// The problems that make a run unable to give a true result, one line each.
std::string CheckParameters(const cdiVariables& vars)
{
    std::ostringstream problems;
    auto side = [&](const char* key, int n) {
        if (!IsPowerOfTwo(n) || n < MinimumSliceSide)
            problems << key << " is " << n << "; it must be a power of two of at least "
                     << MinimumSliceSide << ".\n";
    };
    side("B_Nx", vars.B_Nx);
    side("B_Ny", vars.B_Ny);
    if (vars.B_Nz < 1)
        problems << "B_Nz is " << vars.B_Nz << "; it must be at least 1.\n";
    else if (problems.tellp() == 0 &&
             (!cdiScalarDataset::ValidSize(vars.B_Nx, vars.B_Ny, vars.B_Nz) ||
              4LL * vars.B_Nx * vars.B_Ny * vars.B_Nz > 2147483647LL))
        problems << "B_Nx x B_Ny x B_Nz (" << vars.B_Nx << " x " << vars.B_Ny << " x " << vars.B_Nz
                 << ") is too large.\n";
    auto nonZero = [&](const char* key, double v) {
        if (v == 0.0 || !std::isfinite(v))
            problems << key << " is " << v << "; it must be finite and not zero.\n";
    };
    nonZero("gamma", vars.gamma);
    nonZero("Tc", vars.Tc);
    auto positive = [&](const char* key, double v) {
        if (!(v > 0.0))
            problems << key << " is " << v << "; it must be positive.\n";
    };
    positive("B_FOV", vars.B_FOV);
    positive("B_slice_thickness", vars.B_slice_thickness);
    if (TextIs(vars.By1_slice_plane, "coronal") && TextIs(vars.By1_freq_direction, "si") &&
        vars.B_Nx != vars.B_Ny)
        problems << "The By images are turned a quarter turn (By1_slice_plane coronal, "
                    "By1_freq_direction si), which needs B_Nx equal to B_Ny (they are "
                 << vars.B_Nx << " and " << vars.B_Ny << ").\n";
    return problems.str();
}

// Volumes alive at once at the peak of a run: reconstructing By's second cycle
// holds Bx's phases and mask, By's first-cycle images, and the k-space, magnitude
// and phase of the cycle at hand; a Bz dataset adds its own on top. The per-slice
// work of the FFT and the unwrapper takes about SliceScratchVolumes slices more.
constexpr long long PeakVolumes2d = 10;
constexpr long long PeakVolumes3d = 13;
constexpr long long SliceScratchVolumes = 12;

// Bytes a run with these parameters needs at its peak.
std::uint64_t RunBytes(const cdiVariables& vars)
{
    const long long volumes = vars.dimensions == 3 ? PeakVolumes3d : PeakVolumes2d;
    const std::uint64_t all = cdiMemory::VolumeBytes(vars.B_Nx, vars.B_Ny, vars.B_Nz, volumes);
    const std::uint64_t slices =
        cdiMemory::VolumeBytes(vars.B_Nx, vars.B_Ny, 1, SliceScratchVolumes);
    return all > UINT64_MAX - slices ? UINT64_MAX : all + slices;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The magnitude, phase and mask volumes of one dataset, cycles 1 and 2. After
// the reconstruction mask[0] is the combined mask of both cycles.
struct DatasetImages {
    cdiScalarDataset magnitude[2];
    cdiScalarDataset phase[2];
    cdiScalarDataset mask[2];
};

// One run of the stages; all volumes, engines and file objects live here.
class Pipeline {
  public:
    Pipeline(const cdiVariables& variables, cdiLog& runLog)
        : vars(variables), log(runLog), nx(variables.B_Nx), ny(variables.B_Ny), nz(variables.B_Nz),
          dx(variables.B_FOV / variables.B_Nx), dy(variables.B_FOV / variables.B_Ny),
          dz(variables.B_slice_thickness),
          voxels(static_cast<long long>(variables.B_Nx) * variables.B_Ny * variables.B_Nz)
    {
    }

    // Sets up the raw reader and the volume file objects; false when one of
    // them rejects the sizes.
    bool SetUp(int headerSize);
    bool Acquire();
    bool Reconstruct();
    bool CurrentDensity();

  private:
    void NewVolume(cdiScalarDataset& volume) const { volume.SetSize(nx, ny, nz, dx, dy, dz); }
    bool Stop(const std::string& problem)
    {
        log.Error(problem);
        return false;
    }
    bool Write(const cdiScalarDataset& volume, const std::string& name);
    bool WriteVTK(const cdiScalarDataset& volume, const std::string& name);
    bool ReadKSpace(cdiScalarDataset& volume, const std::string& name);
    bool AcquireDataset(const std::string& dataset, const char* rawFile);
    bool ReconstructCycle(const std::string& dataset, int cycle, DatasetImages& images);
    bool ReconstructDataset(const std::string& dataset, DatasetImages& images);
    bool WriteDataset(const std::string& dataset, DatasetImages& images);
    void MaskAndUnwrap(cdiScalarDataset& phase, cdiScalarDataset& mask, char axis);
    // Unwraps both cycles of a dataset along axis, turns their difference into the
    // field and differentiates it along the same axis; the phases are released.
    void FieldDerivative(const std::string& dataset, DatasetImages& images, char axis,
                         bool secondMinusFirst, int sign, cdiScalarDataset& field);

    const cdiVariables& vars;
    cdiLog& log;
    const int nx, ny, nz;
    const double dx, dy, dz;
    const long long voxels;
    cdiPFileReader raw;
    bool rawReady = false;
    cdiVTKWriter writer;
    cdiVTKReader reader;
    cdiFFT fft;
    cdiUnwrap unwrapper;
    cdiDerivative derivatives;
    DatasetImages bx, by;
};

bool Pipeline::SetUp(int headerSize)
{
    rawReady = raw.SetSize(nx, ny, nz);
    raw.SetCDIType(vars.cdi_type);
    raw.SetByteSwap(vars.byte_swap);
    if (headerSize >= 0)
        raw.SetHeaderSize(headerSize);
    if (!writer.SetSize(nx, ny, nz) || !reader.SetSize(nx, ny, nz))
        return Stop("The volume files cannot have the sizes " + std::to_string(nx) + " x " +
                    std::to_string(ny) + " x " + std::to_string(nz) + ".");
    fft.SetSize(nx, ny, nz);
    return true;
}

bool Pipeline::Write(const cdiScalarDataset& volume, const std::string& name)
{
    writer.SetFilename(name.c_str());
    if (writer.WriteRawBinary(volume) < voxels)
        return Stop("Cannot write the file " + name + ".");
    return true;
}

bool Pipeline::WriteVTK(const cdiScalarDataset& volume, const std::string& name)
{
    writer.SetFilename(name.c_str());
    if (writer.WriteFile(volume) < voxels)
        return Stop("Cannot write the file " + name + ".");
    return true;
}

bool Pipeline::ReadKSpace(cdiScalarDataset& volume, const std::string& name)
{
    reader.SetFilename(name.c_str());
    const long long n = reader.ReadRawBinary(volume);
    if (n < voxels)
        return Stop("The k-space file " + name + " is missing or short: " + std::to_string(n) +
                    " of " + std::to_string(voxels) + " values read.");
    return true;
}

// ---------------------------------------------------------------- acquisition

bool Pipeline::AcquireDataset(const std::string& dataset, const char* rawFile)
{
    cdiScalarDataset real1, imag1, real2, imag2;
    for (cdiScalarDataset* volume : {&real1, &imag1, &real2, &imag2})
        NewVolume(*volume);
    raw.SetPFilename(rawFile);
    raw.SetSortSlices(vars.sort_slices);
    raw.SetAlternateSlices(vars.alternate_slices);

    log.Progress("Reading in data for " + dataset + " dataset...");
    const long long expected = 4 * voxels;
    const long long n = rawReady ? raw.ReadData(real1, imag1, real2, imag2) : 0;
    log.Progress((dataset == "Bz" ? "Done read " : "Done reading ") + std::to_string(n) +
                 " data elements.");
    log.EndProgress();
    if (n < expected)
        return Stop("The raw file '" + std::string(rawFile) + "' of the " + dataset +
                    " dataset is missing or short: " + std::to_string(n) + " of " +
                    std::to_string(expected) + " values read.");

    const std::string prefix = "kspc" + dataset;
    if (!Write(real1, prefix + "r1.dat"))
        return false;
    log.Detail("Writing external files: " + prefix + "r1.dat ");
    if (!Write(imag1, prefix + "i1.dat"))
        return false;
    log.Detail(prefix + "i1.dat ");
    if (!Write(real2, prefix + "r2.dat"))
        return false;
    log.Detail(prefix + "r2.dat ");
    if (!Write(imag2, prefix + "i2.dat"))
        return false;
    log.Detail(prefix + "i2.dat");
    log.EndDetail();
    return true; // the four volumes are released here
}

bool Pipeline::Acquire()
{
    if (!AcquireDataset("Bx", vars.Bx1_filename) || !AcquireDataset("By", vars.By1_filename))
        return false;
    if (vars.dimensions == 3 && !AcquireDataset("Bz", vars.Bz1_filename))
        return false;
    log.EndProgress();
    return true;
}

// ------------------------------------------------------------- reconstruction

bool Pipeline::ReconstructCycle(const std::string& dataset, int cycle, DatasetImages& images)
{
    const std::string c = std::to_string(cycle);
    const bool isBz = dataset == "Bz";
    if (cycle == 1 && dataset != "Bx")
        log.EndProgress();
    if (dataset == "By")
        log.Progress("Performing FFT, magnitude and phase for By (phase cycle " + c + ")...");
    else
        log.Progress("Performing FFT, magnitude and phase on " + dataset +
                     " dataset (phase cycle " + c + ")...");

    cdiScalarDataset real, imag;
    NewVolume(real);
    NewVolume(imag);
    if (!ReadKSpace(real, "kspc" + dataset + "r" + c + ".dat") ||
        !ReadKSpace(imag, "kspc" + dataset + "i" + c + ".dat"))
        return false;
    cdiScalarDataset& magnitude = images.magnitude[cycle - 1];
    cdiScalarDataset& phase = images.phase[cycle - 1];
    NewVolume(magnitude);
    NewVolume(phase);
    if (!fft.fft2d(real, imag, 'f'))
        return Stop("The Fourier transform of the " + dataset + " dataset failed.");
    fft.mag(real, imag, magnitude);
    fft.phase(real, imag, phase);
    log.Progress("Done.");
    log.EndProgress();

    // Orientation, decided by the cycle-1 keys for both cycles.
    if (dataset == "Bx") {
        if (TextIs(vars.Bx1_slice_plane, "coronal") && TextIs(vars.Bx1_freq_direction, "si")) {
            log.Detail("No Rotation.");
            log.EndDetail();
        }
    } else if (dataset == "By") {
        if (TextIs(vars.By1_slice_plane, "coronal") && TextIs(vars.By1_freq_direction, "si")) {
            magnitude.rotate90(1);
            phase.rotate90(1);
            log.Detail("Rotate 90 degrees.");
            log.EndDetail();
        }
    } else if (TextIs(vars.Bz1_slice_plane, "axial") && TextIs(vars.Bz1_freq_direction, "rl")) {
        log.Detail("No Rotation.");
        log.EndDetail();
    }

    double tx = vars.Bx1_translate_x, ty = vars.Bx1_translate_y, tz = vars.Bx1_translate_z;
    if (dataset == "By") {
        tx = vars.By1_translate_x;
        ty = vars.By1_translate_y;
        tz = vars.By1_translate_z;
    } else if (isBz) {
        tx = vars.Bz1_translate_x;
        ty = vars.Bz1_translate_y;
        tz = vars.Bz1_translate_z;
    }
    magnitude.translate(tx, ty, tz);
    phase.translate(tx, ty, tz);
    std::ostringstream translation;
    translation << "Translate x: " << tx << "  y: " << ty << "  z: " << tz;
    log.Detail(translation.str());
    log.EndDetail();
    real.deleteScalarDataset();
    imag.deleteScalarDataset();

    const bool maskAlways = isBz && cycle == 2;
    const std::string maskLine =
        "Computing binary mask from " + dataset + " magnitude (phase cycle " + c + ")...";
    if (maskAlways)
        log.Always(maskLine);
    else
        log.Progress(maskLine);
    cdiScalarDataset& mask = images.mask[cycle - 1];
    NewVolume(mask);
    const unsigned boxX1 = static_cast<unsigned>(std::min(MaskBoxEnd, nx - 1));
    const unsigned boxY1 = static_cast<unsigned>(std::min(MaskBoxEnd, ny - 1));
    const unsigned boxZ = static_cast<unsigned>(std::min(MaskBoxSlice, nz - 1));
    fft.create_mask(magnitude, mask, MaskThresholdFactor, MaskBoxStart, MaskBoxStart, boxZ, boxX1,
                    boxY1, boxZ);
    if (cycle == 2 && !isBz) {
        double* combined = images.mask[0].Data();
        const double* second = images.mask[1].Data();
        for (long long i = 0; i < voxels; ++i)
            combined[i] = combined[i] * second[i];
        images.mask[1].deleteScalarDataset();
    }
    if (maskAlways) {
        log.Always("Done.");
        log.EndAlways();
    } else {
        log.Progress("Done.");
        log.EndProgress();
    }
    return true;
}

bool Pipeline::ReconstructDataset(const std::string& dataset, DatasetImages& images)
{
    return ReconstructCycle(dataset, 1, images) && ReconstructCycle(dataset, 2, images);
}

bool Pipeline::WriteDataset(const std::string& dataset, DatasetImages& images)
{
    log.Detail("Writing output data files (" + dataset + ")...");
    const std::string magnitude1 = "mag" + dataset + "c1.dat";
    if (!Write(images.magnitude[0], magnitude1))
        return false;
    if (dataset == "Bx" && !WriteVTK(images.magnitude[0], "magBxc1.vtk"))
        return false;
    log.Detail(magnitude1 + " ");
    const struct {
        const cdiScalarDataset& volume;
        std::string name;
    } files[] = {{images.magnitude[1], "mag" + dataset + "c2.dat"},
                 {images.phase[0], "phas" + dataset + "c1.dat"},
                 {images.phase[1], "phas" + dataset + "c2.dat"},
                 {images.mask[0], "bmask" + dataset + ".dat"}};
    for (const auto& file : files) {
        if (!Write(file.volume, file.name))
            return false;
        log.Detail(file.name + " ");
    }
    log.EndDetail();
    // Nothing later reads the magnitudes.
    images.magnitude[0].deleteScalarDataset();
    images.magnitude[1].deleteScalarDataset();
    return true;
}

bool Pipeline::Reconstruct()
{
    if (!ReconstructDataset("Bx", bx) || !WriteDataset("Bx", bx))
        return false;
    if (!ReconstructDataset("By", by) || !WriteDataset("By", by))
        return false;
    if (vars.dimensions == 3) {
        DatasetImages bz; // neither written nor used later: released at the end of this block
        if (!ReconstructDataset("Bz", bz))
            return false;
    }
    return true;
}

// ------------------------------------------------------------ current density

void Pipeline::MaskAndUnwrap(cdiScalarDataset& phase, cdiScalarDataset& mask, char axis)
{
    double* p = phase.Data();
    const double* m = mask.Data();
    for (long long i = 0; i < voxels; ++i)
        p[i] = p[i] * m[i];
    if (vars.unwrap_dimension == 1)
        unwrapper.unwrap1d(phase, axis);
    else if (vars.unwrap_dimension == 2)
        unwrapper.unwrap2d(phase, mask);
}

void Pipeline::FieldDerivative(const std::string& dataset, DatasetImages& images, char axis,
                               bool secondMinusFirst, int sign, cdiScalarDataset& field)
{
    // Phase difference to field: the product formed in this order.
    const double k = vars.gamma * TwoPi * vars.Tc;

    log.EndProgress();
    for (int cycle = 0; cycle < 2; ++cycle) {
        log.Progress("Unwrapping phase for " + dataset + " dataset (phase cycle " +
                     std::to_string(cycle + 1) + ")...");
        MaskAndUnwrap(images.phase[cycle], images.mask[0], axis);
        log.Progress("Done.");
        log.EndProgress();
    }

    log.Progress("Computing phase difference for " + dataset + "...");
    NewVolume(field);
    {
        double* f = field.Data();
        const double* minuend = images.phase[secondMinusFirst ? 1 : 0].Data();
        const double* subtrahend = images.phase[secondMinusFirst ? 0 : 1].Data();
        for (long long i = 0; i < voxels; ++i)
            f[i] = (minuend[i] - subtrahend[i]) / k;
    }
    images.phase[0].deleteScalarDataset();
    images.phase[1].deleteScalarDataset();
    log.Progress("Done.");
    log.EndProgress();

    log.Progress("Computing d" + dataset + "/d" + std::string(1, axis) + " derivative...");
    derivatives.derivative(field, axis, 2, false);
    {
        double* f = field.Data();
        for (long long i = 0; i < voxels; ++i)
            f[i] = f[i] * sign;
    }
    log.Progress("Done.");
    log.EndProgress();
}

bool Pipeline::CurrentDensity()
{
    unwrapper.SetSize(nx, ny, nz);
    derivatives.SetSize(nx, ny, nz);
    // Bx: cycle 2 minus cycle 1, along y; By the other way round, along x.
    cdiScalarDataset fieldBx, fieldBy;
    FieldDerivative("Bx", bx, 'y', true, vars.dHx1dy_sign, fieldBx);
    FieldDerivative("By", by, 'x', false, vars.dHy1dx_sign, fieldBy);

    log.EndProgress();
    log.Progress("Computing Jz...");
    cdiScalarDataset jz;
    NewVolume(jz);
    fft.erode2d8(bx.mask[0]);
    fft.erode2d8(by.mask[0]);
    {
        double* j = jz.Data();
        const double* fx = fieldBx.Data();
        const double* fy = fieldBy.Data();
        const double* mx = bx.mask[0].Data();
        const double* my = by.mask[0].Data();
        for (long long i = 0; i < voxels; ++i) {
            const double current = (fx[i] - fy[i]) / Mu0;
            j[i] = (current * mx[i]) * my[i];
        }
    }
    fieldBx.deleteScalarDataset();
    fieldBy.deleteScalarDataset();
    log.Progress("Done.");
    log.EndProgress();

    log.EndDetail();
    log.Detail("Writing current density output files...");
    if (!Write(jz, "Jz.dat"))
        return false;
    log.Detail("Jz.dat file written.");
    log.EndDetail();
    log.EndDetail();
    return true;
}

bool StopRun(cdiLog& log)
{
    log.Always("Process stopped.");
    log.EndAlways();
    return false;
}

} // namespace

bool cdiProcessor::Run(char const* path)
{
    return Run(path, std::cout);
}

bool cdiProcessor::Run(char const* path, std::ostream& out, cdiRunControl* control)
{
    times = StageTimes();
    cdiLog log(out);
    const cdiLogScope coreLines(log);
    log.Always(std::string("CDI Processor Version ") + cdiVersion::Short);
    log.EndAlways();
    log.EndAlways();
    log.Always("Running CDI Process...");
    log.EndAlways();
    const std::string name = path ? path : "";
    log.Always("Reading System Variables from " + name + "...");

    cdiVariables vars;
    if (!vars.Read(name.c_str())) {
        log.LineEnded();
        log.Error("Cannot open the parameter file '" + name + "'.");
        return StopRun(log);
    }
    log.SetLevel(vars.message_level);
    log.Progress("Done.");
    log.EndProgress();
    log.EndProgress();
    log.Detail(vars.cdi_description);
    log.EndDetail();
    log.EndDetail();

    int headerSize = vars.raw_header_size;
    if (headerSize < 0) {
        headerSize = HeaderSizeOfPlatform(vars.mri_platform_version);
        if (headerSize < 0) {
            log.Always("ERROR: Header size is unknown.");
            log.EndAlways();
        }
    }

    const std::string problems = CheckParameters(vars);
    if (!problems.empty()) {
        std::istringstream lines(problems);
        for (std::string line; std::getline(lines, line);)
            log.Error(line);
        return StopRun(log);
    }

    const std::string sizes = std::to_string(vars.B_Nx) + " x " + std::to_string(vars.B_Ny) +
                              " x " + std::to_string(vars.B_Nz);
    std::string why;
    if (!cdiMemory::Fits(RunBytes(vars), why)) {
        log.Error("Not enough memory for the volumes of " + sizes + " voxels: " + why + ".");
        return StopRun(log);
    }

    // The estimate above can miss what other programs take in the meantime; a
    // failed allocation then still stops the run instead of ending the program.
    try {
        Pipeline pipeline(vars, log);
        if (!pipeline.SetUp(headerSize))
            return StopRun(log);
        const auto stopRequested = [&] {
            if (!control || !control->StopRequested())
                return false;
            log.Error("Stopped by the user.");
            return true;
        };

        auto start = std::chrono::steady_clock::now();
        if (vars.process01) {
            const bool acquired = pipeline.Acquire();
            times.acquisition = Seconds(start);
            if (!acquired)
                return StopRun(log);
        }
        if (stopRequested())
            return StopRun(log);
        start = std::chrono::steady_clock::now();
        const bool reconstructed = pipeline.Reconstruct();
        times.reconstruction = Seconds(start);
        if (!reconstructed || stopRequested())
            return StopRun(log);
        start = std::chrono::steady_clock::now();
        const bool computed = pipeline.CurrentDensity();
        times.currentDensity = Seconds(start);
        if (!computed)
            return StopRun(log);
    } catch (const std::bad_alloc&) {
        log.Error("Not enough memory for the volumes of " + sizes + " voxels.");
        return StopRun(log);
    }

    log.Always("Process completed.");
    log.EndAlways();
    return true;
}

// Synthetic CDI dataset: analytic field maps, their images, k-space and raw files.
#include "cdiPhantom.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>

#include "cdiAtomicFile.h"
#include "cdiConstants.h"
#include "cdiFFT.h"
#include "cdiMemory.h"
#include "cdiPFileLayout.h"
#include "cdiPFileWriter.h"
#include "cdiVTKWriter.h"

namespace {

// The pipeline's own two pi and mu0, so that the phantom's phases give its Jz.
using cdiConstants::Mu0;
using cdiConstants::TwoPi;
constexpr double Pi = 3.14159265358979323846;

// The disk stays right of the masks' noise box.
constexpr int NoiseBoxEnd = cdiConstants::MaskBoxEnd;
// The disk fills this fraction of the free room.
constexpr double DiskFill = 0.85;
// max over u of (1 - exp(-u^2/2)) / u: the field's peak is 0.4513 mu0 J0 s.
constexpr double PeakFieldFactor = 0.4513;
// Largest half phase of the field (each cycle's excursion) and largest phase
// step per voxel it may cause at the centre, so that neighbours stay well under pi.
constexpr double MaxFieldPhase = 1.25 * Pi;
constexpr double MaxFieldPhaseStep = 0.3;
// The background phase has a quadratic part about the disk's centre whose phase
// step per voxel at the disk's edge is this: it spreads the k-space, so that the
// 16-bit scaling keeps more of the image's precision.
constexpr double EdgeChirpStep = 0.4;
// J0 of slice z is J0 (1 + SliceGrowth z / nz).
constexpr double SliceGrowth = 0.25;
// Value of the skipped first view of every frame: a wrong offset shows at once.
constexpr short SkippedViewValue = 12345;
// Header bytes are filled with this byte; the reader never looks at them.
constexpr char HeaderFill = 'H';
// Volumes counted against free memory while the raw files are made: the images
// and k-space of both cycles (four), and a margin for the working copies of the
// quarter turn and the transforms; the raw writer itself needs only a block.
constexpr long long PeakVolumes = 6;
// And per coil of an ISMRMRD phantom: each coil's images of both cycles (four
// volumes) and its k-space in single precision (two).
constexpr long long IsmrmrdPeakVolumes = 6;

} // namespace

cdiPhantom::cdiPhantom(const Options& o) : options(o)
{
    const int nx = std::max(1, o.nx), ny = std::max(1, o.ny);
    dx = FOV / nx;
    dy = FOV / ny;
    // Off the voxel grid by a fraction, so that no voxel sits exactly on the axis.
    double roomX;
    if (nx >= 48) {
        centreX = (NoiseBoxEnd + 1 + nx) / 2.0 + 0.25;
        roomX = (nx - NoiseBoxEnd - 1) / 2.0;
    } else {
        centreX = nx / 2.0 + 0.25;
        roomX = nx / 2.0;
    }
    centreY = ny / 2.0 + 0.35;
    radius = DiskFill * std::min((roomX - 1.0) * dx, (ny / 2.0 - 1.0) * dy);
    width = radius / 2.0;
    const double k = Gamma * TwoPi * Tc;
    const double widthVoxels = width / std::min(dx, dy);
    // psi(r) = k/2 B(r); at the centre psi' = k mu0 J0 / 4, at the peak k/2 0.4513 mu0 J0 s.
    const double fieldPhase =
        std::min(MaxFieldPhase, MaxFieldPhaseStep * 2.0 * PeakFieldFactor * widthVoxels);
    peakCurrent = 2.0 * fieldPhase / (PeakFieldFactor * k * Mu0 * width);
    // d/dr (c r^2) = 2 c r: EdgeChirpStep at the edge, r in voxels.
    chirpRate = EdgeChirpStep / (2.0 * radius / std::min(dx, dy));
}

double cdiPhantom::Current(double r, int z) const
{
    const double growth = 1.0 + SliceGrowth * z / std::max(1, options.nz);
    return peakCurrent * growth * std::exp(-r * r / (2.0 * width * width));
}

void cdiPhantom::Field(double x, double y, int z, double& bx, double& by) const
{
    const double growth = 1.0 + SliceGrowth * z / std::max(1, options.nz);
    const double px = (x - centreX) * dx;
    const double py = (y - centreY) * dy;
    const double r2 = px * px + py * py;
    const double a = r2 / (2.0 * width * width);
    // B_phi / r, with its limit mu0 J0 / 2 on the axis.
    const double perRadius =
        a < 1e-12 ? Mu0 * peakCurrent * growth / 2.0
                  : -Mu0 * peakCurrent * growth * width * width * std::expm1(-a) / r2;
    bx = -perRadius * py;
    by = perRadius * px;
}

bool cdiPhantom::InsideObject(int x, int y) const
{
    const double px = (x - centreX) * dx;
    const double py = (y - centreY) * dy;
    return px * px + py * py < radius * radius;
}

double cdiPhantom::BackgroundPhase(char dataset, int x, int y, int z) const
{
    const double fx = static_cast<double>(x) / options.nx;
    const double fy = static_cast<double>(y) / options.ny;
    const double rx = x - centreX, ry = y - centreY;
    const double chirp = chirpRate * (rx * rx + ry * ry);
    switch (dataset) {
    case 'x':
        return 2.0 * Pi * (2.0 * fx + 1.0 * fy) + chirp + 0.7 * z;
    case 'y':
        return 2.0 * Pi * (-1.0 * fx + 2.0 * fy) - chirp + 0.4 * z;
    default:
        return 2.0 * Pi * (fx + fy) + chirp;
    }
}

cdiScalarDataset cdiPhantom::Truth() const
{
    cdiScalarDataset jz(options.nx, options.ny, options.nz, dx, dy, SliceThickness);
    for (int z = 0; z < options.nz; ++z)
        for (int y = 0; y < options.ny; ++y)
            for (int x = 0; x < options.nx; ++x)
                if (InsideObject(x, y)) {
                    const double px = (x - centreX) * dx, py = (y - centreY) * dy;
                    jz.SetValue(x, y, z, Current(std::sqrt(px * px + py * py), z));
                }
    return jz;
}

cdiScalarDataset cdiPhantom::Baseline() const
{
    // The 3 x 3 templates of the derivative engine, minus side minus plus side,
    // with the pipeline's sign keys (both 1): Jz = (D_y[Bx] - D_x[By]) / mu0.
    cdiScalarDataset jz(options.nx, options.ny, options.nz, dx, dy, SliceThickness);
    for (int z = 0; z < options.nz; ++z)
        for (int y = 1; y < options.ny - 1; ++y)
            for (int x = 1; x < options.nx - 1; ++x) {
                if (!InsideObject(x, y))
                    continue;
                double bx[3][3], by[3][3]; // [row j = y-1..y+1][column i = x-1..x+1]
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i)
                        Field(x + i - 1, y + j - 1, z, bx[j][i], by[j][i]);
                const double dBxdy = ((bx[0][0] + 2.0 * bx[0][1] + bx[0][2]) -
                                      (bx[2][0] + 2.0 * bx[2][1] + bx[2][2])) /
                                     (8.0 * dy);
                const double dBydx = ((by[0][0] + 2.0 * by[1][0] + by[2][0]) -
                                      (by[0][2] + 2.0 * by[1][2] + by[2][2])) /
                                     (8.0 * dx);
                jz.SetValue(x, y, z, (dBxdy - dBydx) / Mu0);
            }
    return jz;
}

void cdiPhantom::Images(char dataset, int cycle, cdiScalarDataset& re, cdiScalarDataset& im) const
{
    const int nx = options.nx, ny = options.ny, nz = options.nz;
    re.SetSize(nx, ny, nz, dx, dy, SliceThickness);
    im.SetSize(nx, ny, nz, dx, dy, SliceThickness);
    const double halfK = Gamma * TwoPi * Tc / 2.0;
    // Bx: cycle 2 minus cycle 1 is k Bx; By: cycle 1 minus cycle 2 is k By.
    double sign = 0.0;
    if (dataset == 'x')
        sign = cycle == 1 ? -1.0 : 1.0;
    else if (dataset == 'y')
        sign = cycle == 1 ? 1.0 : -1.0;
    const int datasetIndex = dataset == 'x' ? 0 : dataset == 'y' ? 1 : 2;
    std::mt19937 random(options.seed * 7919u + static_cast<unsigned>(datasetIndex * 2 + cycle));
    std::normal_distribution<double> gauss(0.0, options.noise * Magnitude);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                double vr = 0.0, vi = 0.0;
                if (InsideObject(x, y)) {
                    double bx, by;
                    Field(x, y, z, bx, by);
                    const double field = dataset == 'x' ? bx : dataset == 'y' ? by : 0.0;
                    const double phase = BackgroundPhase(dataset, x, y, z) + sign * halfK * field;
                    vr = Magnitude * std::cos(phase);
                    vi = Magnitude * std::sin(phase);
                }
                if (options.noise > 0.0) {
                    vr += gauss(random);
                    vi += gauss(random);
                }
                re.SetValue(x, y, z, vr);
                im.SetValue(x, y, z, vi);
            }
}

void cdiPhantom::ImageToKSpace(cdiScalarDataset& re, cdiScalarDataset& im)
{
    const int nx = re.GetNx(), ny = re.GetNy(), nz = re.GetNz();
    // The (-1)^(x+y) factor moves the zero frequency to the centre sample; the
    // unnormalised inverse transform does the rest.
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                if ((x + y) % 2 != 0) {
                    re.SetValue(x, y, z, -re.GetValue(x, y, z));
                    im.SetValue(x, y, z, -im.GetValue(x, y, z));
                }
    cdiFFT fft;
    fft.SetSize(nx, ny, nz);
    fft.fft2d(re, im, 'i');
    const double n = static_cast<double>(nx) * ny;
    double* r = re.Data();
    double* i = im.Data();
    for (std::size_t v = 0; v < re.Size(); ++v) {
        r[v] /= n;
        i[v] /= n;
    }
}

void cdiPhantom::ToKSpace(char dataset, cdiScalarDataset& re, cdiScalarDataset& im) const
{
    // Undo what the reconstruction will do: it turns By a quarter turn and then
    // shifts by the translate keys.
    const double* shift = dataset == 'x'   ? options.translateBx
                          : dataset == 'y' ? options.translateBy
                                           : nullptr;
    if (shift) {
        re.translate(-shift[0], -shift[1], -shift[2]);
        im.translate(-shift[0], -shift[1], -shift[2]);
    }
    if (dataset == 'y' && options.rotateBy) {
        re.rotate90(3);
        im.rotate90(3);
    }
    ImageToKSpace(re, im);
}

bool cdiPhantom::WriteRaw(const std::string& path, char dataset, std::string& error) const
{
    const int nx = options.nx, ny = options.ny, nz = options.nz;
    cdiScalarDataset re[2], im[2];
    double largest = 0.0;
    for (int c = 0; c < 2; ++c) {
        Images(dataset, c + 1, re[c], im[c]);
        ToKSpace(dataset, re[c], im[c]);
        for (std::size_t v = 0; v < re[c].Size(); ++v)
            largest = std::max({largest, std::fabs(re[c].Data()[v]), std::fabs(im[c].Data()[v])});
    }
    const double scale = largest > 0.0 ? FullScale / largest : 1.0;

    // The file holds the scaled k-space as 16-bit values.
    for (int c = 0; c < 2; ++c)
        for (cdiScalarDataset* volume : {&re[c], &im[c]}) {
            double* v = volume->Data();
            for (std::size_t i = 0; i < volume->Size(); ++i)
                v[i] *= scale;
        }

    cdiPFileWriter writer;
    writer.SetSize(nx, ny, nz);
    writer.SetPFilename(path.c_str());
    writer.SetHeaderSize(options.platformVersion.empty()
                             ? options.headerSize
                             : cdiPFileLayout::HeaderSizeOfPlatform(options.platformVersion));
    writer.SetHeaderFill(HeaderFill);
    writer.SetSkippedViewValue(SkippedViewValue);
    writer.SetByteSwap(options.byteSwap);
    writer.SetSortSlices(options.sortSlices);
    writer.SetAlternateSlices(options.alternateSlices);
    if (writer.WriteData(re[0], im[0], re[1], im[1]) < 4 * nx * ny * nz) {
        error =
            "cannot write " + path + (writer.LastError().empty() ? "" : ": " + writer.LastError());
        return false;
    }
    return true;
}

std::string cdiPhantom::ParameterText() const
{
    const Options& o = options;
    // The ISMRMRD file's lines say where they go: the raw files' layout keys do not apply.
    const bool ismrmrd = o.format == Options::Format::Ismrmrd;
    std::ostringstream text;
    text.precision(17);
    text << "# Synthetic CDI dataset: J = J0 exp(-r^2/2s^2) along z in a disk\n"
         << "# J0 " << peakCurrent << " A/m^2 on slice 0, s " << width << " m, disk radius "
         << radius << " m\n"
         << "message_level " << o.messageLevel << "\n"
         << "cdi_description  Phantom " << o.nx << "x" << o.ny << "x" << o.nz << ", noise "
         << o.noise << ", seed " << o.seed
         << (o.format == Options::Format::Ismrmrd
                 ? ", ISMRMRD, " + std::to_string(o.coils) + (o.coils == 1 ? " coil" : " coils")
                 : std::string())
         << "\n"
         << "mri_platform phantom\n"
         << "mri_platform_version " << (o.platformVersion.empty() ? "none" : o.platformVersion)
         << "\n"
         << "raw_header_size " << (o.platformVersion.empty() ? o.headerSize : -1) << "\n"
         << "cdi_type phantom\n"
         << "dimensions " << o.dimensions << "\n";
    if (ismrmrd)
        for (const char* dataset : {"Bx", "By", "Bz"})
            text << dataset << "1_filename " << IsmrmrdFile << "\n"
                 << dataset << "1_ismrmrd_group " << dataset << "\n";
    else
        text << "Bx1_filename phantomBx.raw\n"
             << "By1_filename phantomBy.raw\n"
             << "Bz1_filename phantomBz.raw\n";
    text << "bits_per_data_value 16\n"
         << "byte_swap " << (o.byteSwap ? 1 : 0) << "\n"
         << "rf_chopping 1\n"
         << "sort_slices " << (o.sortSlices && !ismrmrd ? 1 : 0) << "\n"
         << "alternate_slices " << (o.alternateSlices && !ismrmrd ? 1 : 0) << "\n"
         << "B_Nx " << o.nx << "\nB_Ny " << o.ny << "\nB_Nz " << o.nz << "\n"
         << "gamma " << Gamma << "\nTc " << Tc << "\nB_FOV " << FOV << "\n"
         << "B_slice_thickness " << SliceThickness << "\n"
         << "Bx1_slice_plane coronal\nBx1_freq_direction si\n"
         << "By1_slice_plane " << (o.rotateBy ? "coronal" : "axial") << "\n"
         << "By1_freq_direction si\n"
         << "Bz1_slice_plane axial\nBz1_freq_direction rl\n";
    const char* axes = "xyz";
    for (int a = 0; a < 3; ++a)
        text << "Bx1_translate_" << axes[a] << " " << o.translateBx[a] << "\n";
    for (int a = 0; a < 3; ++a)
        text << "By1_translate_" << axes[a] << " " << o.translateBy[a] << "\n";
    text << "unwrap_dimension " << o.unwrapDimension << "\n"
         << "derivative_template 2\n"
         << "dHx1dy_sign 1\ndHy1dx_sign 1\n"
         << "process01 " << (o.process01 ? 1 : 0) << "\n";
    return text.str();
}

std::string cdiPhantom::SizeProblem(int nx, int ny, int nz)
{
    auto powerOfTwo = [](int n) { return n >= 8 && (n & (n - 1)) == 0; };
    if (!powerOfTwo(nx) || !powerOfTwo(ny) || nz < 1)
        return "sizes must be powers of two of at least 8 (x, y) and at least 1 (z)";
    if (nx > MaxSamplesPerView)
        return "the raw files hold at most " + std::to_string(MaxSamplesPerView) +
               " samples per view";
    if (!cdiScalarDataset::ValidSize(nx, ny, nz))
        return cdiScalarDataset::SizeError(nx, ny, nz).substr(7); // without "ERROR: "
    return std::string();
}

bool cdiPhantom::Write(const std::string& folder, std::string& error) const
{
    const Options& o = options;
    error = SizeProblem(o.nx, o.ny, o.nz);
    if (!error.empty())
        return false;
    if (o.rotateBy && o.nx != o.ny) {
        error = "the By quarter turn needs square slices";
        return false;
    }
    if (!o.platformVersion.empty() && cdiPFileLayout::HeaderSizeOfPlatform(o.platformVersion) < 0) {
        error = "unknown platform version '" + o.platformVersion + "' (5.x, 8.x, 11.x, 12.x)";
        return false;
    }
    if (o.platformVersion.empty() && o.headerSize < 0) {
        error = "the header size must not be negative";
        return false;
    }
    std::string why;
    if (!cdiMemory::Fits(cdiMemory::VolumeBytes(o.nx, o.ny, o.nz,
                                                o.format == Options::Format::Ismrmrd
                                                    ? IsmrmrdPeakVolumes * o.coils + PeakVolumes
                                                    : PeakVolumes),
                         why)) {
        error = "not enough memory for a phantom of " + std::to_string(o.nx) + " x " +
                std::to_string(o.ny) + " x " + std::to_string(o.nz) + " voxels: " + why;
        return false;
    }
    if (o.coils < 1 || o.coils > MaxCoils ||
        (o.coils > 1 && o.format != Options::Format::Ismrmrd)) {
        error = "a phantom has 1 to " + std::to_string(MaxCoils) +
                " coils, more than one only in ISMRMRD";
        return false;
    }
    if (!(o.noise >= 0.0) || !std::isfinite(o.noise)) {
        error = "the noise level must be a finite number of at least 0";
        return false;
    }
    std::error_code fsError;
    std::filesystem::create_directories(folder, fsError);
    if (fsError) {
        error = "cannot create the folder " + folder + ": " + fsError.message();
        return false;
    }
    const std::filesystem::path base(folder);
    {
        cdiAtomicFile cdi((base / ParameterFile).string());
        cdi.Stream() << ParameterText();
        if (!cdi.Commit()) {
            error = "cannot write " + (base / ParameterFile).string() +
                    (cdi.Error().empty() ? "" : ": " + cdi.Error());
            return false;
        }
    }
    if (o.format == Options::Format::Ismrmrd) {
        if (!WriteIsmrmrdFile((base / IsmrmrdFile).string(), error))
            return false;
    } else {
        if (!WriteRaw((base / "phantomBx.raw").string(), 'x', error) ||
            !WriteRaw((base / "phantomBy.raw").string(), 'y', error))
            return false;
        if (o.dimensions == 3 && !WriteRaw((base / "phantomBz.raw").string(), 'z', error))
            return false;
    }

    cdiVTKWriter writer;
    writer.SetSize(o.nx, o.ny, o.nz);
    const long long voxels = static_cast<long long>(o.nx) * o.ny * o.nz;
    const struct {
        const char* name;
        cdiScalarDataset volume;
    } results[] = {{TruthFile, Truth()}, {BaselineFile, Baseline()}};
    for (const auto& result : results) {
        const std::string path = (base / result.name).string();
        writer.SetFilename(path.c_str());
        if (writer.WriteRawBinary(result.volume) < voxels) {
            error = "cannot write " + path +
                    (writer.LastError().empty() ? "" : ": " + writer.LastError());
            return false;
        }
    }
    return true;
}

cdiScalarDataset cdiPhantom::EvaluationRegion(const cdiScalarDataset& maskBx,
                                              const cdiScalarDataset& maskBy)
{
    // One erosion for the pipeline's eroded masks, two more for the edge margin.
    constexpr int Reach = 3;
    const int nx = maskBx.GetNx(), ny = maskBx.GetNy(), nz = maskBx.GetNz();
    cdiScalarDataset region(nx, ny, nz);
    for (int z = 0; z < nz; ++z)
        for (int y = Reach; y < ny - Reach; ++y)
            for (int x = Reach; x < nx - Reach; ++x) {
                bool inside = true;
                for (int j = -Reach; j <= Reach && inside; ++j)
                    for (int i = -Reach; i <= Reach && inside; ++i)
                        inside = maskBx.GetValue(x + i, y + j, z) == 1.0 &&
                                 maskBy.GetValue(x + i, y + j, z) == 1.0;
                if (inside)
                    region.SetValue(x, y, z, 1.0);
            }
    return region;
}

double cdiPhantom::RelativeRmsError(const cdiScalarDataset& result,
                                    const cdiScalarDataset& reference,
                                    const cdiScalarDataset& region, long long& count)
{
    double error = 0.0, norm = 0.0;
    count = 0;
    for (std::size_t v = 0; v < region.Size(); ++v) {
        if (region.Data()[v] != 1.0)
            continue;
        const double d = result.Data()[v] - reference.Data()[v];
        error += d * d;
        norm += reference.Data()[v] * reference.Data()[v];
        ++count;
    }
    // A value that is no number makes the whole figure none, never 0.
    if (std::isnan(error) || std::isnan(norm))
        return std::numeric_limits<double>::quiet_NaN();
    return norm > 0.0 ? std::sqrt(error / norm) : (error > 0.0 ? INFINITY : 0.0);
}

// The conductivity phantom: fields of two injections solved on a finer grid, averaged down.
#include "cdiConductivityPhantom.h"

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>

#include "cdiAtomicFile.h"
#include "cdiConduction.h"
#include "cdiConstants.h"
#include "cdiPhantom.h"
#include "cdiVTKWriter.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
// The fine grid's solves: tighter than the default, their error stays far below the
// reconstruction's.
constexpr double FineTolerance = 1e-9;

struct Point {
    double x, y;
};

// The mask voxel of slice 0 nearest to p, voxel (x, y)'s centre at (x dx, y dy) (the first
// in storage order on a tie).
cdiElectrode NearestInside(const cdiScalarDataset& mask, double spacingX, double spacingY, Point p)
{
    cdiElectrode best;
    double bestDistance = -1.0;
    for (int y = 0; y < mask.GetNy(); ++y)
        for (int x = 0; x < mask.GetNx(); ++x) {
            if (mask.GetValue(x, y, 0) == 0.0)
                continue;
            // Distance in metres from p, with p measured from voxel (0, 0)'s centre. If slice 0
            // has no nonzero voxel, best is returned as default-constructed. Only x and y are set,
            // so callers set z and current themselves.
            const double d = std::hypot(x * spacingX - p.x, y * spacingY - p.y);
            if (bestDistance < 0.0 || d < bestDistance) {
                bestDistance = d;
                best.x = x;
                best.y = y;
            }
        }
    return best;
}

} // namespace

const std::vector<cdiConductivityPhantom::Inclusion>& cdiConductivityPhantom::Inclusions()
{
    // Positions and radii are fractions of the cylinder's radius. With the defaults (radius 0.08
    // m), the first inclusion's centre is 0.032 m towards -x and 0.024 m towards -y of the axis,
    // its radius is 0.0176 m and its conductivity 2 S/m. The list is built once, on the first
    // call.
    static const std::vector<Inclusion> inclusions = {
        {-0.4, -0.3, 0.22, 2.0},
        {0.4, 0.3, 0.25, 0.5},
        {0.35, -0.45, 0.15, 1.5},
    };
    return inclusions;
}

cdiConductivityPhantom::cdiConductivityPhantom(const Options& o) : options(o)
{
    // With the defaults, dx = dy = 0.2 / 64 = 0.003125 m. centreX = 0.5 * 63 * dx = 0.0984375 m,
    // midway between the first and last voxel centres, and radius = 0.4 * 0.2 = 0.08 m. The sizes
    // are checked in Solve.
    dx = o.fov / o.nx;
    dy = o.fov / o.ny;
    centreX = 0.5 * (o.nx - 1) * dx;
    centreY = 0.5 * (o.ny - 1) * dy;
    radius = Radius * o.fov;
}

double cdiConductivityPhantom::ConductivityAt(double x, double y) const
{
    // Inclusions are tested in list order and the first one containing the point wins, so an
    // overlap takes the earlier conductivity. A point on a circle counts as inside.
    if (options.inclusions)
        for (const Inclusion& inclusion : Inclusions())
            if (std::hypot(x - centreX - inclusion.x * radius,
                           y - centreY - inclusion.y * radius) <= inclusion.radius * radius)
                return inclusion.conductivity;
    return Background;
}

bool cdiConductivityPhantom::Solve(std::string& error)
{
    const Options& o = options;
    // The negated comparisons also reject NaN values of fov, thickness and current.
    if (o.nx < 8 || o.ny < 8 || o.nz < 1 || o.refine < 1 || !(o.fov > 0.0) ||
        !(o.sliceThickness > 0.0) || !(o.current > 0.0)) {
        error = "the conductivity phantom needs at least 8 x 8 x 1 voxels, a refinement of 1 or "
                "more and a positive field of view, slice thickness and current";
        return false;
    }
    const int f = o.refine;
    const int fnx = o.nx * f;
    const int fny = o.ny * f;
    const double fdx = dx / f;
    const double fdy = dy / f;
    // Fine voxel I's centre, in the coarse frame (coarse voxel i's centre at i * dx).
    auto fineX = [&](int i) { return (i + 0.5) * fdx - 0.5 * dx; };
    // With refine 3, fineX(0) = 0.5 fdx - 1.5 fdx = -fdx, so fine voxels 0..2 tile coarse voxel 0
    // and fine voxel 3i + 1 is centred on coarse voxel i.
    auto fineY = [&](int j) { return (j + 0.5) * fdy - 0.5 * dy; };

    cdiScalarDataset fineMask(fnx, fny, 1, fdx, fdy, o.sliceThickness);
    // The copy gives fineSigma fineMask's size and spacing before any voxel is set, so
    // conductivity is written only where the mask is.
    cdiScalarDataset fineSigma(fineMask);
    for (int j = 0; j < fny; ++j)
        for (int i = 0; i < fnx; ++i)
            if (std::hypot(fineX(i) - centreX, fineY(j) - centreY) <= radius) {
                fineMask.SetValue(i, j, 0, 1.0);
                fineSigma.SetValue(i, j, 0, ConductivityAt(fineX(i), fineY(j)));
            }

    // A coarse voxel is inside when at least half of its fine voxels are.
    mask.SetSize(o.nx, o.ny, o.nz, dx, dy, o.sliceThickness);
    truth.SetSize(o.nx, o.ny, o.nz, dx, dy, o.sliceThickness);
    // Averages `fine` over the f x f fine voxels under coarse voxel (x, y), counting only those
    // inside fineMask, and reports that count through count. With none inside it returns 0 instead
    // of dividing by zero.
    auto average = [&](const cdiScalarDataset& fine, int x, int y, int& count) {
        double sum = 0.0;
        count = 0;
        for (int j = y * f; j < (y + 1) * f; ++j)
            for (int i = x * f; i < (x + 1) * f; ++i)
                if (fineMask.GetValue(i, j, 0) != 0.0) {
                    sum += fine.GetValue(i, j, 0);
                    ++count;
                }
        return count > 0 ? sum / count : 0.0;
    };
    for (int y = 0; y < o.ny; ++y)
        for (int x = 0; x < o.nx; ++x) {
            int count = 0;
            const double sigma = average(fineSigma, x, y, count);
            // With refine 3 there are 9 fine voxels, so at least 5 must be inside: a count of 4
            // gives 8 < 9 and is skipped. Skipped voxels leave mask and truth unset.
            if (2 * count < f * f)
                continue;
            for (int z = 0; z < o.nz; ++z) {
                mask.SetValue(x, y, z, 1.0);
                truth.SetValue(x, y, z, sigma);
            }
        }

    // Each slice carries its share of the strips' current.
    const double sliceCurrent = o.current * o.sliceThickness / ElectrodeLength;
    const double perLength = o.current / ElectrodeLength; // A/m along z
    // The points lie on the disk's edge, not necessarily on a mask voxel's centre, so
    // NearestInside snaps each onto the mask.
    const Point pairs[2][2] = {
        {{centreX - radius, centreY}, {centreX + radius, centreY}},
        {{centreX, centreY - radius}, {centreX, centreY + radius}},
    };
    cdiConductionOptions fineOptions;
    fineOptions.tolerance = FineTolerance;
    fineOptions.slicesAlone = true;
    injections.clear();
    for (int pair = 0; pair < 2; ++pair) {
        const Point in = pairs[pair][0];
        const Point out = pairs[pair][1];
        // NearestInside measures from fine voxel 0's centre, so the coarse-frame points are first
        // shifted by fineX(0) and fineY(0).
        cdiElectrode fineIn = NearestInside(fineMask, fdx, fdy, {in.x - fineX(0), in.y - fineY(0)});
        cdiElectrode fineOut =
            NearestInside(fineMask, fdx, fdy, {out.x - fineX(0), out.y - fineY(0)});
        // Equal and opposite currents, so each slice's net injected current is zero.
        fineIn.current = sliceCurrent;
        fineOut.current = -sliceCurrent;
        const cdiConductionResult solved =
            cdiSolveConduction(fineSigma, fineMask, {fineIn, fineOut}, fineOptions);
        if (!solved.ok) {
            error = "the phantom's potential cannot be solved: " + solved.error;
            return false;
        }
        // The inclusions' share: lap Bz = mu0 (dsigma/dx du/dy - dsigma/dy du/dx).
        cdiScalarDataset source(fnx, fny, 1, fdx, fdy, o.sliceThickness);
        for (int j = 1; j + 1 < fny; ++j)
            for (int i = 1; i + 1 < fnx; ++i) {
                // A source is set only where all four neighbours are inside, so the central
                // differences never read conductivity or current from outside the object. Every
                // other voxel of source stays as constructed.
                if (fineMask.GetValue(i, j, 0) == 0.0 || fineMask.GetValue(i - 1, j, 0) == 0.0 ||
                    fineMask.GetValue(i + 1, j, 0) == 0.0 ||
                    fineMask.GetValue(i, j - 1, 0) == 0.0 || fineMask.GetValue(i, j + 1, 0) == 0.0)
                    continue;
                const double sx =
                    (fineSigma.GetValue(i + 1, j, 0) - fineSigma.GetValue(i - 1, j, 0)) / (2 * fdx);
                const double sy =
                    (fineSigma.GetValue(i, j + 1, 0) - fineSigma.GetValue(i, j - 1, 0)) / (2 * fdy);
                const double sigma = fineSigma.GetValue(i, j, 0);
                // Since J = -sigma grad u, the potential's gradient is the solver's current
                // divided by -sigma. Sigma is positive here, because every inside voxel got
                // Background or an inclusion's conductivity.
                const double ux = -solved.jx.GetValue(i, j, 0) / sigma;
                const double uy = -solved.jy.GetValue(i, j, 0) / sigma;
                // The factor mu0 makes the Poisson solution the inclusions' Bz in tesla, not their
                // stream function.
                source.SetValue(i, j, 0, cdiConstants::Mu0 * (sx * uy - sy * ux));
            }
        const cdiPoissonResult inclusionsField =
            cdiSolvePoisson(source, fineMask, cdiPoissonBoundary::Dirichlet, fineOptions);
        if (!inclusionsField.ok) {
            error = "the phantom's field cannot be solved: " + inclusionsField.error;
            return false;
        }
        // The uniform disk's: two line sources on the edge, stream function
        // (I/pi)(theta_in - theta_out) per unit length, each angle measured from the
        // inward normal so that its branch cut points out of the object.
        auto angle = [&](Point electrode, double x, double y) {
            // Dividing by the unit inward normal is multiplying by its conjugate, which gives the
            // atan2 arguments below. For the left electrode (n = (-1, 0)) and a point on the axis,
            // r = (radius, 0), so the angle is atan2(0, radius) = 0. The right electrode also
            // gives 0, so on the axis Bz is the inclusions' share alone.
            const double nx = (electrode.x - centreX) / radius;
            const double ny = (electrode.y - centreY) / radius;
            const double rx = x - electrode.x;
            const double ry = y - electrode.y;
            // (rx + i ry) / (-(nx + i ny))
            return std::atan2(-(ry * nx - rx * ny), -(rx * nx + ry * ny));
        };
        cdiScalarDataset fineBz(fnx, fny, 1, fdx, fdy, o.sliceThickness);
        // mu0 * perLength / pi is 1.6e-7 T per radian at the default 0.4 A/m. Fine voxels outside
        // the mask stay as constructed.
        for (int j = 0; j < fny; ++j)
            for (int i = 0; i < fnx; ++i)
                if (fineMask.GetValue(i, j, 0) != 0.0)
                    fineBz.SetValue(
                        i, j, 0,
                        cdiConstants::Mu0 * perLength / Pi *
                                (angle(in, fineX(i), fineY(j)) - angle(out, fineX(i), fineY(j))) +
                            inclusionsField.value.GetValue(i, j, 0));

        cdiHarmonicBzInjection injection;
        injection.fieldBz.SetSize(o.nx, o.ny, o.nz, dx, dy, o.sliceThickness);
        for (int y = 0; y < o.ny; ++y)
            for (int x = 0; x < o.nx; ++x) {
                // Every coarse mask voxel had at least half of its fine voxels inside, so its
                // average never falls back to 0 and count is not needed again.
                if (mask.GetValue(x, y, 0) == 0.0)
                    continue;
                int count = 0;
                const double bz = average(fineBz, x, y, count);
                for (int z = 0; z < o.nz; ++z)
                    injection.fieldBz.SetValue(x, y, z, bz);
            }
        for (int z = 0; z < o.nz; ++z) {
            // Coarse voxel (x, y) is centred at (x dx, y dy), the frame of in and out, so no shift
            // is needed. The same voxel pair is chosen for every slice, and only z differs.
            cdiElectrode a = NearestInside(mask, dx, dy, in);
            cdiElectrode b = NearestInside(mask, dx, dy, out);
            a.z = b.z = z;
            a.current = sliceCurrent;
            b.current = -sliceCurrent;
            // Electrodes are appended as (in, out) per slice, so electrodes[0] and [1] are slice
            // 0's pair, the one ParameterText writes.
            injection.electrodes.push_back(a);
            injection.electrodes.push_back(b);
        }
        injections.push_back(std::move(injection));
    }
    return true;
}

cdiScalarDataset cdiConductivityPhantom::ReferenceRegion() const
{
    // With the defaults the disk is 0.12 * 0.08 m = 0.0096 m across in radius, about three voxels
    // of 0.003125 m. The listed inclusions' nearest edges lie 0.25 radii from the axis.
    cdiScalarDataset region(mask.GetNx(), mask.GetNy(), mask.GetNz(), dx, dy,
                            options.sliceThickness);
    for (int z = 0; z < mask.GetNz(); ++z)
        for (int y = 0; y < mask.GetNy(); ++y)
            for (int x = 0; x < mask.GetNx(); ++x)
                if (mask.GetValue(x, y, z) != 0.0 &&
                    std::hypot(x * dx - centreX, y * dy - centreY) <= ReferenceRadius * radius)
                    region.SetValue(x, y, z, 1.0);
    return region;
}

double cdiConductivityPhantom::FieldNoise(double snr)
{
    // At an SNR of 100, 2 pi * 42.576e6 * 0.12 is about 3.21e7 per tesla, so the deviation is
    // 1.414 / 3.21e9, about 4.4e-10 T.
    return std::sqrt(2.0) / (snr * 2.0 * Pi * Gamma * Tc);
}

std::vector<cdiHarmonicBzInjection> cdiConductivityPhantom::Noisy(double snr, unsigned seed) const
{
    // The copy leaves the exact fields unchanged. One generator runs through both injections in
    // order, so a seed reproduces the noise, and injection 2's draws follow injection 1's. Noise
    // goes only on mask voxels, indexed in fieldBz by the same flat index, since both have the
    // size set in Solve.
    std::vector<cdiHarmonicBzInjection> noisy = injections;
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, FieldNoise(snr));
    for (cdiHarmonicBzInjection& injection : noisy)
        for (std::size_t i = 0; i < mask.Size(); ++i)
            if (mask.Data()[i] != 0.0)
                injection.fieldBz.Data()[i] += gauss(random);
    return noisy;
}

double cdiConductivityPhantom::RelativeError(const cdiScalarDataset& conductivity) const
{
    double error = 0.0;
    double norm = 0.0;
    // Sums run over the mask only. Before Solve there is no mask voxel, so norm is 0 and the
    // result is 0. Example: a truth of 1 S/m everywhere and a reconstruction of 1.1 give sqrt(0.01
    // n / n) = 0.1.
    for (std::size_t i = 0; i < mask.Size(); ++i)
        if (mask.Data()[i] != 0.0) {
            const double d = conductivity.Data()[i] - truth.Data()[i];
            error += d * d;
            norm += truth.Data()[i] * truth.Data()[i];
        }
    return norm > 0.0 ? std::sqrt(error / norm) : 0.0;
}

std::string cdiConductivityPhantom::ParameterText(double noise, unsigned seed) const
{
    const Options& o = options;
    // A Bz-only run takes its current as spread over the slices' length.
    const double runCurrent = o.current / ElectrodeLength * o.nz * o.sliceThickness;
    auto millimetres = [&](const cdiElectrode& e) {
        std::ostringstream text;
        text.precision(17);
        // Positions move FileMargin voxels into the files' grid and are given in millimetres.
        // Voxel x = 5 with dx = 0.003125 m gives (5 + 36) * 3.125 = 128.125 mm.
        text << (e.x + FileMargin) * dx * 1000.0 << " " << (e.y + FileMargin) * dy * 1000.0 << " "
             << e.z * o.sliceThickness * 1000.0;
        return text.str();
    };
    std::ostringstream text;
    text << "# Conductivity phantom: a long cylinder of " << Background
         << " S/m with inclusions, two injections of " << o.current << " A through strips "
         << ElectrodeLength << " m long\n";
    text.precision(17);
    text << "message_level a\n"
         << "cdi_description  Conductivity phantom " << o.nx << "x" << o.ny << "x" << o.nz
         << ", noise " << noise << ", seed " << seed << "\n"
         << "mri_platform phantom\nmri_platform_version none\nraw_header_size 0\n"
         << "cdi_type phantom\ndimensions 3\nbz_only 1\n"
         << "Bz1_filename " << RawFiles[0] << "\n"
         << "electrode_a " << millimetres(injections[0].electrodes[0]) << "\n"
         << "electrode_b " << millimetres(injections[0].electrodes[1]) << "\n"
         << "injected_current " << runCurrent << "\n"
         << "injection2_filename " << RawFiles[1] << "\n"
         << "injection2_electrode_a " << millimetres(injections[1].electrodes[0]) << "\n"
         << "injection2_electrode_b " << millimetres(injections[1].electrodes[1]) << "\n"
         << "injection2_current " << runCurrent << "\n"
         << "bits_per_data_value 16\nbyte_swap 0\nrf_chopping 1\nsort_slices 0\n"
         << "alternate_slices 0\n"
         << "B_Nx " << o.nx + FileMargin << "\nB_Ny " << o.ny + FileMargin << "\nB_Nz " << o.nz
         << "\n"
         << "gamma " << Gamma << "\nTc " << Tc << "\nB_FOV " << (o.nx + FileMargin) * dx << "\n"
         << "B_FOV_y " << (o.ny + FileMargin) * dy << "\n"
         << "B_slice_thickness " << o.sliceThickness << "\n"
         << "Bx1_slice_plane coronal\nBx1_freq_direction si\n"
         << "By1_slice_plane axial\nBy1_freq_direction si\n"
         << "Bz1_slice_plane axial\nBz1_freq_direction rl\n"
         << "unwrap_dimension 2\nderivative_template 2\ndHx1dy_sign 1\ndHy1dx_sign 1\n"
         << "process01 1\n";
    return text.str();
}

bool cdiConductivityPhantom::Write(const std::string& folder, double noise, unsigned seed,
                                   std::string& error) const
{
    const Options& o = options;
    // Solve appends both injections only when it succeeds, so this rejects a phantom that was
    // never solved or whose solve failed.
    if (injections.size() != 2) {
        error = "the conductivity phantom is written only once it is solved";
        return false;
    }
    // The negated comparison also rejects NaN, and isfinite rejects infinity.
    if (!(noise >= 0.0) || !std::isfinite(noise)) {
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
        cdiAtomicFile cdi((base / cdiPhantom::ParameterFile).string());
        cdi.Stream() << ParameterText(noise, seed);
        if (!cdi.Commit()) {
            error = "cannot write " + (base / cdiPhantom::ParameterFile).string() +
                    (cdi.Error().empty() ? "" : ": " + cdi.Error());
            return false;
        }
    }
    const int fnx = o.nx + FileMargin;
    const int fny = o.ny + FileMargin;
    // The files' grid is the model's plus FileMargin: 64 + 36 = 100 voxels along x and y with the
    // defaults.
    if (!cdiPhantom::SizeProblem(fnx, fny, o.nz).empty()) {
        error = "the conductivity phantom's files of " + std::to_string(fnx) + " x " +
                std::to_string(fny) + " voxels: " + cdiPhantom::SizeProblem(fnx, fny, o.nz);
        return false;
    }
    // A model volume on the files' grid, FileMargin voxels further along x and y.
    auto padded = [&](const cdiScalarDataset& volume) {
        // Model voxel (x, y) lands at (x + FileMargin, y + FileMargin). The margin voxels are
        // never set, so the padding lies only before the model along x and y.
        cdiScalarDataset out(fnx, fny, o.nz, dx, dy, o.sliceThickness);
        for (int z = 0; z < o.nz; ++z)
            for (int y = 0; y < o.ny; ++y)
                for (int x = 0; x < o.nx; ++x)
                    out.SetValue(x + FileMargin, y + FileMargin, z, volume.GetValue(x, y, z));
        return out;
    };
    const cdiScalarDataset fileMask = padded(mask);
    cdiPhantom::Options layout;
    layout.nx = fnx;
    layout.ny = fny;
    layout.nz = o.nz;
    // Cycle 1 takes -halfK Bz and cycle 2 +halfK Bz, so their phase difference is 2 pi gamma Tc
    // Bz.
    const double halfK = Gamma * cdiConstants::TwoPi * Tc / 2.0;
    for (int j = 0; j < 2; ++j) {
        const cdiScalarDataset field = padded(injections[j].fieldBz);
        cdiScalarDataset re[2], im[2];
        for (int c = 0; c < 2; ++c) {
            re[c].SetSize(fnx, fny, o.nz, dx, dy, o.sliceThickness);
            im[c].SetSize(fnx, fny, o.nz, dx, dy, o.sliceThickness);
            // Each injection and cycle gets its own stream, seed * 7919 plus 0 to 3. For example,
            // seed 1 with injection 2 and cycle 1 gives 7921. Unsigned arithmetic wraps rather
            // than overflowing.
            std::mt19937 random(seed * 7919u + static_cast<unsigned>(j * 2 + c));
            std::normal_distribution<double> gauss(0.0, noise * cdiPhantom::Magnitude);
            const double sign = c == 0 ? -1.0 : 1.0;
            for (int z = 0; z < o.nz; ++z)
                for (int y = 0; y < fny; ++y)
                    for (int x = 0; x < fnx; ++x) {
                        double vr = 0.0, vi = 0.0;
                        if (fileMask.GetValue(x, y, z) != 0.0) {
                            // A small smooth phase common to both cycles.
                            const double common = 0.3 * (static_cast<double>(x) / o.nx -
                                                         static_cast<double>(y) / o.ny);
                            // The common phase is the same in both cycles, so it cancels from
                            // their difference.
                            const double phase = common + sign * halfK * field.GetValue(x, y, z);
                            vr = cdiPhantom::Magnitude * std::cos(phase);
                            vi = cdiPhantom::Magnitude * std::sin(phase);
                        }
                        // Noise goes on every voxel of the files' grid, the margin and the
                        // background included.
                        if (noise > 0.0) {
                            vr += gauss(random);
                            vi += gauss(random);
                        }
                        re[c].SetValue(x, y, z, vr);
                        im[c].SetValue(x, y, z, vi);
                    }
            // The transform works in place, so from here on re and im hold k-space.
            cdiPhantom::ImageToKSpace(re[c], im[c]);
        }
        // On failure, error holds whatever WriteRawKSpace put there.
        if (!cdiPhantom::WriteRawKSpace((base / RawFiles[j]).string(), layout, re, im, error))
            return false;
    }
    cdiVTKWriter writer;
    writer.SetSize(fnx, fny, o.nz);
    // The product is taken in long long, so a large grid cannot overflow int. A write is accepted
    // only if it reports at least this many values.
    const long long voxels = static_cast<long long>(fnx) * fny * o.nz;
    // The truth files hold the exact conductivity and the two noise-free fields, on the same
    // padded grid as the raw files.
    const std::pair<const char*, cdiScalarDataset> results[] = {
        {TruthFile, padded(truth)},
        {FieldTruthFiles[0], padded(injections[0].fieldBz)},
        {FieldTruthFiles[1], padded(injections[1].fieldBz)},
    };
    for (const auto& result : results) {
        const std::string path = (base / result.first).string();
        writer.SetFilename(path.c_str());
        if (writer.WriteRawBinary(result.second) < voxels) {
            error = "cannot write " + path +
                    (writer.LastError().empty() ? "" : ": " + writer.LastError());
            return false;
        }
    }
    return true;
}

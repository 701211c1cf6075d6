// A synthetic CDI dataset with an analytic current density, for demos and end-to-end tests.
#pragma once

#include <array>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "cdiElectrodeDisk.h"
#include "cdiPhantomEchoes.h"
#include "cdiScalarDataset.h"
#include "cdiTiltedCylinder.h"

// The object is a disk (a cylinder along z) carrying the current density
// J(r) = J0 exp(-r^2 / 2s^2) along +z, whose in-plane field is
// B_phi(r) = mu0 J0 s^2 (1 - exp(-r^2 / 2s^2)) / r. Each dataset's two phase
// cycles hold a common smooth background phase plus and minus half the field's
// phase, so that the pipeline's phase differences give Bx and By exactly. J0
// grows slowly with the slice index, so that a wrong slice order shows. The disk
// lies clear of the mask's noise box (x, y in 5..35 on slice 3) when B_Nx >= 48.
// Lengths are in metres, Jz in A/m^2.
class cdiPhantom {
  public:
    struct Options {
        int nx = 128;
        int ny = 128;
        int nz = 4;
        // Standard deviation of the complex Gaussian noise of each component,
        // relative to the object's magnitude.
        double noise = 0.0;
        unsigned seed = 1;
        // Header: raw_header_size when platformVersion is empty; otherwise
        // raw_header_size -1 and the header size of that version.
        int headerSize = 0;
        std::string platformVersion;
        bool byteSwap = false;
        bool sortSlices = false;      // acquired in interleaved slice order
        bool alternateSlices = false; // phase cycles swapped on odd acquired slices
        int dimensions = 2;           // 3 adds a Bz dataset (no field along z)
        char messageLevel = 'a';
        int unwrapDimension = 2;
        bool process01 = true;
        bool rotateBy = false; // By acquired coronal with frequency si: turned by the pipeline
        double translateBx[3] = {0.0, 0.0, 0.0};
        double translateBy[3] = {0.0, 0.0, 0.0};
        // The By and Bz images are written this many voxels (rounded to whole voxels,
        // cyclically) away from where their translate keys put them, the keys left as
        // they are: a misalignment that cdi align must find.
        double shiftBy[3] = {0.0, 0.0, 0.0};
        double shiftBz[3] = {0.0, 0.0, 0.0};
        // Raw files, or one ISMRMRD file (phantom.h5, a group per dataset) of this
        // many receive coils with noise-measurement lines; interleaved slices and
        // alternating cycles are then the order of its lines.
        enum class Format { Raw, Ismrmrd };
        Format format = Format::Raw;
        int coils = 1;
        // Field of view along y in metres (B_FOV_y); 0: FOV, as along x.
        double fovY = 0.0;
        // At least 0: the object is instead a long cylinder of uniform current tilted
        // from z by this many degrees (cdiTiltedCylinder), with dimensions 3, cubic
        // voxels and truth files of Jx, Jy and Jz.
        double tiltDegrees = -1.0;
        // More than one echo: each dataset's cycles are written as these echoes (with the
        // ISMRMRD format, the contrast counter and the header's echo times), each with its
        // own noise.
        cdiPhantomEchoes echoes;
        // Bz alone (bz_only 1): a long cylinder (the disk, uniform along z) of uniform
        // conductivity with line electrodes on its edge (cdiElectrodeDisk), beside it two
        // vials with signal and no current; truth files Bz_true.dat, Jx_true.dat,
        // Jy_true.dat. bzLeads adds the field of a wire of leads (written as
        // phantom_leads.txt, leads_wire_file), bzBackground a drift per slice that a
        // polynomial of order 1 fits (bz_background_order 1).
        bool bzOnly = false;
        // Above 0: an inclusion of this many times the cylinder's conductivity (a disk of
        // 0.3 radii, 0.3 radii right of its centre); its truth then comes from the forward
        // model on a grid FineFactor times finer per axis, not from the closed form.
        double bzInclusion = 0.0;
        bool bzLeads = false;
        bool bzBackground = false;
    };

    static constexpr double Gamma = 42.576e6;       // Hz/T, protons
    static constexpr double Tc = 0.02;              // s, duration of the current
    static constexpr double FOV = 0.1;              // m
    static constexpr double SliceThickness = 0.005; // m
    static constexpr double MaxFieldOfView = 10.0;  // m, the largest fovY taken
    static constexpr double Magnitude = 1000.0;     // of the object, before scaling to 16 bits

    static constexpr const char* ParameterFile = "phantom.cdi";
    static constexpr const char* IsmrmrdFile = "phantom.h5";
    static constexpr int MaxCoils = 64;
    // Noise-measurement lines of an ISMRMRD phantom, nx samples each.
    static constexpr int NoiseLines = 32;
    static constexpr const char* TruthFile = "Jz_true.dat";
    static constexpr const char* BaselineFile = "Jz_baseline.dat";
    // The tilted cylinder's other components.
    static constexpr const char* TruthFiles[3] = {"Jx_true.dat", "Jy_true.dat", TruthFile};
    static constexpr const char* BaselineFiles[3] = {"Jx_baseline.dat", "Jy_baseline.dat",
                                                     BaselineFile};
    // A Bz-only phantom's truth and its leads' path.
    static constexpr const char* BzTruthFile = "Bz_true.dat";
    static constexpr const char* LeadsFile = "phantom_leads.txt";
    // Its conductivity (S/m), the electrodes' angles on the edge (degrees, about the
    // disk's centre from +x) and the largest field phase k Bz it gives (radians).
    static constexpr double BzConductivity = 0.5;
    static constexpr double ElectrodeAngleA = 135.0;
    static constexpr double ElectrodeAngleB = 225.0;
    static constexpr double BzPhaseRange = 1.2;
    static constexpr int FineFactor = 5;
    static constexpr double InclusionRadius = 0.3;
    static constexpr double InclusionOffset = 0.3;

    explicit cdiPhantom(const Options& options);

    // The largest NX: a raw file's view holds at most this many samples.
    static constexpr int MaxSamplesPerView = 512;
    // Why a phantom cannot have these sizes ("" when it can): NX and NY from 8, NX at
    // most MaxSamplesPerView, NZ at least 1, and a volume of at most 2,147,483,647
    // voxels.
    static std::string SizeProblem(int nx, int ny, int nz);

    // Writes phantom.cdi, the raw files, Jz_true.dat and Jz_baseline.dat into
    // folder (created if needed). On failure returns false with a one-line reason.
    bool Write(const std::string& folder, std::string& error) const;

    // The true current density: J inside the disk, 0 outside.
    cdiScalarDataset Truth() const;
    // The pipeline's derivative template formula applied to the exact field
    // maps, inside the disk; what a perfect reconstruction would give.
    cdiScalarDataset Baseline() const;
    // Exact field components at voxel (x, y) of slice z, in tesla.
    void Field(double x, double y, int z, double& bx, double& by) const;

    // The complex images of a dataset ('x', 'y' or 'z') and cycle (1 or 2) as
    // the pipeline sees them after orientation and translation, with noise. With more
    // than one echo, those of echo `echo` (from 0), through options.echoes.
    void Images(char dataset, int cycle, cdiScalarDataset& re, cdiScalarDataset& im,
                int echo = 0) const;
    // Turns images into the k-space that the forward transform turns back into
    // them: in(k) = 1/(nx ny) sum I(r) exp(+2 pi i ((kx - nx/2) x / nx + (ky - ny/2) y / ny)),
    // halves rounded down.
    static void ImageToKSpace(cdiScalarDataset& re, cdiScalarDataset& im);
    // Writes the k-space of both cycles (re[c], im[c] for cycles c + 1, as ImageToKSpace
    // makes it) as a raw file of the layout options give (16-bit values scaled to the full
    // scale, header, byte and slice order), the values scaled in place. False with a
    // one-line reason.
    static bool WriteRawKSpace(const std::string& path, const Options& options,
                               cdiScalarDataset re[2], cdiScalarDataset im[2], std::string& error);

    // Coils of an ISMRMRD phantom. One coil sees the object as the raw files do
    // (sensitivity 1). Several sit around the field of view, each with a smooth
    // complex sensitivity, their noise correlated (0.25 between neighbours, 0.1
    // otherwise), each coil's noise that of the one coil.
    std::complex<double> Sensitivity(int coil, int x, int y) const;
    double NoiseCorrelation(int coil, int other) const;
    // The SNR of the coils' optimal combination at voxel (x, y) over that of the one
    // coil of the same noise: sqrt(s^H R^-1 s), R the noise correlation (Roemer).
    double CombinationGain(int x, int y) const;
    // The lower Cholesky factor L of the noise correlation R = L L^T of n coils, row-major.
    std::vector<double> NoiseFactor(int n) const;

    bool InsideObject(int x, int y) const;
    // A Bz-only phantom's cylinder (null otherwise), its injected current of one cycle
    // (A), the field its images hold at a voxel (the cylinder's, the leads', the drift)
    // and its truth: 0 Bz, 1 Jx, 2 Jy, inside the cylinder.
    const cdiElectrodeDisk* ElectrodeDisk() const { return disk.get(); }
    double InjectedCurrent() const { return injectedCurrent; }
    double BzOfImages(int x, int y, int z) const;
    // With an inclusion: whether the fine grid's solve went well ("" when it did).
    const std::string& FineProblem() const { return fineProblem; }
    cdiScalarDataset BzTruth(int quantity) const;
    // Where a Bz-only phantom holds signal: the cylinder and the vials.
    bool InsideBzObject(int x, int y) const;
    // The leads' path (metres, the images' frame).
    std::vector<std::array<double, 3>> LeadsPath() const;
    // Voxels at least 3 voxels inside mask (8-neighbourhood) and farther than
    // ElectrodeClearance voxels from both electrodes: where the current is compared.
    static constexpr double ElectrodeClearance = 5.0;
    cdiScalarDataset BzEvaluationRegion(const cdiScalarDataset& mask) const;
    // The tilted cylinder, or null for the disk.
    const cdiTiltedCylinder* Tilted() const { return tilted.get(); }
    // The tilted cylinder's truth and baseline of component 0, 1 or 2 (x, y, z).
    cdiScalarDataset TiltedTruth(int component) const;
    cdiScalarDataset TiltedBaseline(int component) const;
    // Voxels of EvaluationRegion(maskBx, maskBy) that are also at least 3 voxels inside
    // the Bz mask, on their own slice and on the slices either side (where the
    // derivatives across slices reach).
    static cdiScalarDataset EvaluationRegion3d(const cdiScalarDataset& maskBx,
                                               const cdiScalarDataset& maskBy,
                                               const cdiScalarDataset& maskBz);
    double CentreX() const { return centreX; }
    double CentreY() const { return centreY; }
    double Radius() const { return radius; }

    // Voxels at least 3 voxels (8-neighbourhood) inside both masks: inside the
    // eroded masks and 2 voxels clear of their edges.
    static cdiScalarDataset EvaluationRegion(const cdiScalarDataset& maskBx,
                                             const cdiScalarDataset& maskBy);

  private:
    double Current(double r, int z) const;
    double BackgroundPhase(char dataset, int x, int y, int z) const;
    // The images of a dataset made the k-space that the pipeline turns back into them.
    void ToKSpace(char dataset, cdiScalarDataset& re, cdiScalarDataset& im) const;
    bool WriteRaw(const std::string& path, char dataset, std::string& error) const;
    // Adds the dataset as a group of the ISMRMRD file at path (cdiPhantomIsmrmrd.cpp).
    bool WriteIsmrmrd(const std::string& path, char dataset, std::string& error) const;
    bool WriteIsmrmrdFile(const std::string& path, std::string& error) const;
    std::string ParameterText() const;

    // The largest 16-bit value the scaled k-space may take; a little room is left
    // below 32767 so that the RF-chopping negation never overflows.
    static constexpr double FullScale = 32000.0;

    Options options;
    double fovY; // metres
    std::shared_ptr<const cdiTiltedCylinder> tilted;
    std::shared_ptr<const cdiElectrodeDisk> disk;
    double injectedCurrent = 0.0;
    // With an inclusion: Bz, Jx and Jy at the voxel centres from the fine grid's solve.
    void SolveFine();
    cdiScalarDataset fine[3];
    std::string fineProblem;
    double dx, dy;
    double centreX, centreY; // voxels
    double radius;           // metres
    double width;            // s, metres
    double peakCurrent;      // J0 of slice 0
    double chirpRate;        // quadratic background phase, rad per voxel^2
};

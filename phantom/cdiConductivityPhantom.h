// A long cylinder with circular inclusions of other conductivities and two injected
// currents: the truth for the harmonic Bz reconstruction.
#pragma once

#include <string>
#include <vector>

#include "cdiHarmonicBz.h"
#include "cdiScalarDataset.h"

// The object is uniform along z: a disk of radius Radius * FOV in every slice, with the
// inclusions below, and electrodes as strips along the cylinder's whole length
// ElectrodeLength, so that each slice of thickness dz carries current * dz /
// ElectrodeLength. Injection 1 enters at the disk's left edge (-x) and leaves at its
// right, injection 2 enters at the top (-y) and leaves at the bottom.
//
// The fields do not come from the reconstruction's grid: the potentials are solved on a
// grid `refine` times finer in-plane. Bz is mu0 times the current's stream function psi:
// the uniform disk's in closed form, (I/pi)(theta_in - theta_out) per unit length for two
// line sources on the edge, plus the inclusions' share, which solves
// lap psi = dsigma/dx du/dy - dsigma/dy du/dx with psi = 0 on the edge (the two currents
// differ by one with no flux through the edge, so its stream function is constant there).
// The field of the leads is left out. Fields and conductivity are then averaged over each
// coarse voxel's fine voxels inside the object.
class cdiConductivityPhantom {
  public:
    struct Options {
        int nx = 64;
        int ny = 64;
        int nz = 1;
        double fov = 0.2;              // m, along x and y
        double sliceThickness = 0.005; // m
        int refine = 3;                // the fine grid's voxels per coarse voxel and axis
        double current = 0.04;         // A, each injection's amplitude
        bool inclusions = true;        // false: a uniform cylinder
    };
    struct Inclusion {
        double x, y, radius; // in units of the cylinder's radius, from its axis
        double conductivity; // S/m
    };

    static constexpr double Radius = 0.4;          // of the field of view
    static constexpr double Background = 1.0;      // S/m
    static constexpr double ElectrodeLength = 0.1; // m
    static constexpr double Gamma = 42.576e6;      // Hz/T
    static constexpr double Tc = 0.12; // s, the current's duration in both cycles (60 ms each)
    static constexpr double ReferenceRadius = 0.12; // the reference disk's, of the radius
    static const std::vector<Inclusion>& Inclusions();

    explicit cdiConductivityPhantom(const Options& options);

    // Solves the fine grid's potentials and fields; false with a one-line reason.
    bool Solve(std::string& error);

    const cdiScalarDataset& Mask() const { return mask; }
    // The true conductivity (S/m), averaged over each voxel's share of the object.
    const cdiScalarDataset& Truth() const { return truth; }
    // A disk at the axis clear of the inclusions, of conductivity Background.
    cdiScalarDataset ReferenceRegion() const;
    // The two injections with their exact Bz (after Solve).
    const std::vector<cdiHarmonicBzInjection>& Injections() const { return injections; }
    // The standard deviation of Bz at a magnitude SNR: each cycle's phase has noise 1/SNR,
    // their difference sqrt(2)/SNR, Bz that over 2 pi gamma Tc.
    static double FieldNoise(double snr);
    // The injections with Gaussian noise of FieldNoise(snr) added inside the object.
    std::vector<cdiHarmonicBzInjection> Noisy(double snr, unsigned seed) const;
    // The files of `cdi phantom DIR --conductivity`, after Solve: phantom.cdi (a Bz-only
    // run of injection 1 with the keys of injection 2: injection2_filename,
    // injection2_electrode_a, injection2_electrode_b, injection2_current), phantomBz.raw
    // and phantomBz2.raw in the phantom's raw layout (the phase of cycle 2 minus that of
    // cycle 1 is 2 pi gamma Tc Bz) on the files' grid (below), complex noise of `noise` times the
    // object's magnitude in each component, and the truth files. False with a one-line reason.
    bool Write(const std::string& folder, double noise, unsigned seed, std::string& error) const;
    // The files' grid has this many more voxels before the model's along x and y, empty:
    // the object then lies clear of the masks' noise box (x, y up to MaskBoxEnd).
    static constexpr int FileMargin = 36;
    static constexpr const char* TruthFile = "conductivity_true.dat";
    static constexpr const char* FieldTruthFiles[2] = {"Bz_true.dat", "Bz2_true.dat"};
    static constexpr const char* RawFiles[2] = {"phantomBz.raw", "phantomBz2.raw"};
    // Relative L2 error of a conductivity against the truth over the object.
    double RelativeError(const cdiScalarDataset& conductivity) const;

  private:
    Options options;
    double dx = 0.0, dy = 0.0;
    double centreX = 0.0, centreY = 0.0, radius = 0.0;
    cdiScalarDataset mask, truth;
    std::vector<cdiHarmonicBzInjection> injections;

    double ConductivityAt(double x, double y) const;
    std::string ParameterText(double noise, unsigned seed) const;
};

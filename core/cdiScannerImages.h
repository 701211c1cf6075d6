// Images a scanner reconstructed, as dcm2niix writes them: NIfTI files with BIDS JSON
// sidecars, a magnitude and a phase (or a real and an imaginary part) per phase cycle.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cdiNiftiFile.h"
#include "cdiScalarDataset.h"

// How a phase image stores its values: radians, or the whole numbers scanners keep,
// where a full turn of 2 pi spans the range.
enum class cdiPhaseUnit {
    Found,        // taken from the values (cdiFindPhaseUnit)
    Radians,      // -pi..pi
    Signed4096,   // -4096..4095, 8192 a turn (12 bits stored, rescaled by 2 and -4096)
    Unsigned4096, // 0..4095, 4096 a turn (12 bits as stored), 2048 the phase 0
    Signed2048,   // -2048..2047, 4096 a turn
};

// The unit's name as a parameter gives it: "found", "radians", "-4096..4095",
// "0..4095", "-2048..2047". Parse takes the same names; false for any other.
std::string cdiPhaseUnitName(cdiPhaseUnit unit);
bool cdiParsePhaseUnit(const std::string& text, cdiPhaseUnit& unit);
// The stored values of one turn (2 pi): 8192, 4096, or 2 pi for radians.
double cdiPhaseUnitTurn(cdiPhaseUnit unit);

// The convention the finite values of a phase volume fit: the narrowest of the known
// ranges that holds their minimum and maximum, if they use more than half of it (a
// phase image spans nearly its whole range, since its noise does). Found when none
// fits. found receives what the values are, for the messages: "-4096 to 4094, whole
// numbers".
cdiPhaseUnit cdiFindPhaseUnit(const cdiScalarDataset& phase, std::string& found);

// What an image is, by the ImageType of its sidecar.
enum class cdiImageKind { Unknown, Magnitude, Phase, Real, Imaginary };
std::string cdiImageKindName(cdiImageKind kind); // "magnitude", "phase", ...

// What the reader takes from a BIDS sidecar as dcm2niix writes it.
struct cdiImageSidecar {
    std::vector<std::string> imageType;   // ImageType, e.g. ORIGINAL PRIMARY P ND
    double echoTime = 0.0;                // EchoTime in s; 0 when not given
    std::string phaseEncodingDirection;   // PhaseEncodingDirection, e.g. "j-"
    std::vector<double> orientationDicom; // ImageOrientationPatientDICOM: row, column (LPS)
    cdiImageKind Kind() const;
};

// Reads a sidecar's JSON text; false with the reason in why ("it is no JSON object").
bool cdiReadImageSidecar(std::istream& in, cdiImageSidecar& sidecar, std::string& why);

// Where an image's voxels are: sizes, voxel sizes (mm), the affine of its header
// (voxel (i, j, k) of the values as read at affine * (i, j, k, 1) mm) and the
// acquisition's slice plane found from it: "axial", "coronal", "sagittal", or
// "oblique" when no axis is within 45 degrees of the slice normal.
struct cdiImageGeometry {
    int nx = 0, ny = 0, nz = 0;
    double voxelMm[3] = {0.0, 0.0, 0.0};
    bool hasAffine = false;
    double affine[3][4] = {};
    std::string slicePlane;
};

// One image file: its values, geometry and sidecar.
struct cdiScannerImage {
    std::string path;
    cdiScalarDataset values; // voxel sizes in mm as its spacings
    cdiImageGeometry geometry;
    cdiImageSidecar sidecar;
};

// One phase cycle of a dataset read from a pair of image files.
struct cdiScannerCycle {
    cdiScalarDataset magnitude;
    cdiScalarDataset phase; // radians, -pi..pi
    // The unit the phase file's values were taken in (never Found) and what they were
    // ("-4096 to 4094, whole numbers"); for a real and imaginary pair Radians and "".
    cdiPhaseUnit unit = cdiPhaseUnit::Radians;
    std::string found;
    cdiImageGeometry geometry;
    cdiImageSidecar sidecar; // of the magnitude or real file
};

class cdiScannerImages {
  public:
    enum class Pair { MagnitudePhase, RealImaginary };

    // The sidecar of an image: NAME.json beside NAME.nii or NAME.nii.gz.
    static std::string SidecarPath(const std::string& imagePath);

    // Reads one image and its sidecar. Rows come in the order of the scanner's image
    // (row 0 at the top as the scanner shows it): dcm2niix stores the rows bottom up,
    // which the sidecar's ImageOrientationPatientDICOM and the affine tell, and the
    // rows are turned back then (with the affine to match); without that key the
    // file's order is kept. False with one line in LastError.
    bool Read(const std::string& path, cdiScannerImage& image);

    // Reads one cycle: a magnitude and a phase file (the phase's unit found from its
    // values when unit is Found), or a real and an imaginary file. Each must be what
    // its sidecar says, and the two must agree in sizes, voxel sizes and position.
    // False with one line in LastError, cycle unchanged.
    bool ReadCycle(const std::string& first, const std::string& second, Pair pair,
                   cdiPhaseUnit unit, cdiScannerCycle& cycle);

    // Whether two geometries (of a pair, or of two cycles) agree: the same sizes, and
    // voxel sizes and affines within a relative 1e-4; why names the first difference.
    static bool SameGeometry(const cdiImageGeometry& a, const cdiImageGeometry& b,
                             std::string& why);

    const std::string& LastError() const { return error; }

  private:
    bool Fail(const std::string& line);
    std::string error;
};

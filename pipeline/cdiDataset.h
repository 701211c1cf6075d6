// The keys of one measured field component (Bx, By or Bz), read once from the parameters,
// and the facts of its physics: cycle order, derivative axis and sign, phase-to-field factor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cdiIsmrmrdFile.h"

class cdiRawSource;
class cdiVariables;

// The factor that turns a phase difference (radians) into a field change (tesla):
// gamma * 2 pi * Tc, formed in this order. The one place it is formed.
double cdiPhaseToFieldFactor(const cdiVariables& vars);
// What Tc is, in one sentence without a full stop: the factor is true only when Tc is
// the current's duration in both cycles together, since each cycle's phase carries
// half the difference. Said by cdi check, the report and the README alike.
const char* cdiTcConvention();

// Everything the stages need to know about one dataset, decided once from the
// parameter file, so that no stage compares dataset names. Only the cycle-1 keys
// count; they serve both phase cycles.
struct cdiDataset {
    enum class Id { Bx, By, Bz };
    Id id = Id::Bx;
    std::string name;    // "Bx", "By", "Bz": file names and log texts
    std::string rawFile; // the X1_filename key
    // The field component the dataset measures: 0 x, 1 y, 2 z. The stages keep a
    // dataset's images in the slot of its component.
    int component = 0;
    // The X1_slice_plane and X1_freq_direction keys as given.
    std::string slicePlane;
    std::string freqDirection;
    // Orientation: By acquired coronal with frequency si is turned a quarter turn;
    // Bx coronal/si and Bz axial/rl are reported as needing no rotation.
    bool quarterTurn = false;
    bool noRotationLine = false;
    double translate[3] = {0.0, 0.0, 0.0};
    // Bx and By: the masks of both cycles are combined, and magnitude, phase and
    // mask files are written; Bx also writes the first magnitude as a VTK file.
    // Bz writes only its mask, and its images go on to the whole current.
    bool keepsResults = true;
    bool writesVTK = false;

    // The physics of its field map and of Jz.
    // The phase difference: cycle 2 minus cycle 1 (Bx, Bz) or cycle 1 minus cycle 2 (By).
    bool secondMinusFirst = true;
    // Phase difference to field: cdiPhaseToFieldFactor of the run's parameters.
    double fieldFactor = 1.0;
    // The axis along which its phases are unwrapped in one dimension and its field
    // differentiated for Jz (Bx along y, By along x), and the sign that derivative
    // takes in Jz (the dHx1dy_sign and dHy1dx_sign keys). Bz enters no quantity: axis
    // 0 and sign 0.
    char derivativeAxis = 0;
    int derivativeSign = 0;
    // The axis of one-dimensional unwrapping: the derivative axis of Bx and By, x for Bz.
    char unwrapAxis = 'x';

    // Images from the scanner in place of a raw file: per phase cycle (0, 1) the
    // magnitude and phase files (X1_magnitude, X1_phase, X2_...) or, given instead, the
    // real and imaginary ones (X1_real, X1_imaginary, ...); empty when not given.
    std::string magnitudeFiles[2], phaseFiles[2];
    std::string realFiles[2], imaginaryFiles[2];
    // Whether any of those keys is given: the dataset's source is then its images.
    bool GivesImages() const;

    // The X1_ismrmrd_group key, or "dataset" when it is not given.
    std::string ismrmrdGroup = cdiIsmrmrdFile::DefaultGroup;
    // Its raw file as the run reads it: chosen and checked by the run plan (for a run
    // that reads raw files), none otherwise.
    std::shared_ptr<cdiRawSource> source;

    // Log texts, exactly as the run has always written them.
    std::string ReadingLine() const;
    std::string CountLine(long long count) const;
    std::string TransformLine(int cycle) const;
    // For a dataset given as images: the acquisition's line and the reconstruction's
    // in place of the transform line.
    std::string NoAcquisitionLine() const;
    std::string ImagesLine(int cycle) const;
    std::string MaskLine(int cycle) const;
    // The mask line of Bz's second cycle is written at every message level.
    bool MaskLineAlways(int cycle) const { return id == Id::Bz && cycle == 2; }

    // The names of its files: kspcBxr1.dat, kspcBxi1.dat, ...; magBxc1.dat and
    // magBxc1.vtk; phasBxc1.dat; bmaskBx.dat; sigmaBx.dat; fieldBx.dat.
    std::string KSpaceFile(char part, int cycle) const;
    std::string MagnitudeFile(int cycle) const;
    std::string MagnitudeVtkFile() const;
    std::string PhaseFile(int cycle) const;
    std::string MaskFile() const;
    std::string FieldNoiseFile() const;
    // Its field map in tesla, written by every run: fieldBx.dat, ...
    std::string FieldMapFile() const;
};

// The datasets of a run in the order the stages take them: Bx, By, and Bz when
// dimensions is 3; Bz alone when bz_only is 1.
std::vector<cdiDataset> cdiDatasetsOf(const cdiVariables& vars);

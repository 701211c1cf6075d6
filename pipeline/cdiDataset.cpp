// The keys of one measured field component, read once from the parameters, and its physics.
#include "cdiDataset.h"

#include <cstring>

#include "cdiConstants.h"
#include "cdiVariables.h"

namespace {

bool TextIs(const char* field, const char* text)
{
    // An exact, case-sensitive comparison: "Coronal" does not match "coronal".
    return std::strcmp(field, text) == 0;
}

// Fills the keys that every dataset shares, then the component, axes and flags particular to its
// id.
cdiDataset Make(const cdiVariables& vars, cdiDataset::Id id, const char* name, const char* rawFile,
                const char* group, const char* plane, const char* frequency, double tx, double ty,
                double tz)
{
    cdiDataset dataset;
    dataset.id = id;
    dataset.name = name;
    dataset.rawFile = rawFile;
    dataset.slicePlane = plane;
    dataset.freqDirection = frequency;
    // An empty group name keeps the dataset's default group.
    if (group[0] != '\0')
        dataset.ismrmrdGroup = group;
    dataset.translate[0] = tx;
    dataset.translate[1] = ty;
    dataset.translate[2] = tz;
    // Every dataset of a run gets the same factor, which depends only on gamma and Tc.
    dataset.fieldFactor = cdiPhaseToFieldFactor(vars);
    switch (id) {
    case cdiDataset::Id::Bx:
        dataset.component = 0;
        // Bx is marked as needing no rotation only for a coronal plane with the frequency along
        // si.
        dataset.noRotationLine = TextIs(plane, "coronal") && TextIs(frequency, "si");
        dataset.writesVTK = true;
        // Jz = (dBx/dy - dBy/dx) / mu0: Bx along y.
        dataset.derivativeAxis = 'y';
        dataset.unwrapAxis = 'y';
        // The derivative's sign is taken from the parameters, so the orientation of Bx in the Jz
        // formula can be flipped without changing the code.
        dataset.derivativeSign = vars.dHx1dy_sign;
        break;
    case cdiDataset::Id::By:
        dataset.component = 1;
        // By is given a quarter turn for the same coronal si case; only By clears
        // secondMinusFirst, and the other ids keep the default.
        dataset.quarterTurn = TextIs(plane, "coronal") && TextIs(frequency, "si");
        dataset.secondMinusFirst = false;
        dataset.derivativeAxis = 'x';
        dataset.unwrapAxis = 'x';
        dataset.derivativeSign = vars.dHy1dx_sign;
        break;
    case cdiDataset::Id::Bz:
        dataset.component = 2;
        // Bz sets no derivative or unwrap axis, and it clears keepsResults; it is marked as
        // needing no rotation only for an axial plane with the frequency along rl.
        dataset.noRotationLine = TextIs(plane, "axial") && TextIs(frequency, "rl");
        dataset.keepsResults = false;
        break;
    }
    return dataset;
}

} // namespace

double cdiPhaseToFieldFactor(const cdiVariables& vars)
{
    // The phase per tesla of the cycle difference: with gamma 42.58e6 Hz/T and Tc 0.02 s it is
    // about 5.35e6 rad/T.
    return vars.gamma * cdiConstants::TwoPi * vars.Tc;
}

const char* cdiTcConvention()
{
    return "Tc is the current's duration in both phase cycles together (twice one cycle's, "
           "e.g. 0.02 s for 10 ms of +I and 10 ms of -I): the phase difference of the cycles "
           "is gamma x 2 pi x B x Tc, so one cycle's duration would make every field and Jz "
           "twice too large";
}

std::string cdiDataset::ReadingLine() const
{
    return "Reading in data for " + name + " dataset...";
}

std::string cdiDataset::CountLine(long long count) const
{
    // The Bz dataset's count line reads "Done read" where the others read "Done reading".
    return (id == Id::Bz ? "Done read " : "Done reading ") + std::to_string(count) +
           " data elements.";
}

std::string cdiDataset::TransformLine(int cycle) const
{
    const std::string c = std::to_string(cycle);
    // By has its own wording; every other dataset uses the generic line.
    if (id == Id::By)
        return "Performing FFT, magnitude and phase for By (phase cycle " + c + ")...";
    return "Performing FFT, magnitude and phase on " + name + " dataset (phase cycle " + c + ")...";
}

std::string cdiDataset::NoAcquisitionLine() const
{
    return "The " + name +
           " dataset is given as images: the acquisition does not apply, no k-space files "
           "are written.";
}

std::string cdiDataset::ImagesLine(int cycle) const
{
    return "Reading the " + name + " images (phase cycle " + std::to_string(cycle) +
           "); the FFT does not apply...";
}

std::string cdiDataset::MaskLine(int cycle) const
{
    return "Computing binary mask from " + name + " magnitude (phase cycle " +
           std::to_string(cycle) + ")...";
}

std::string cdiDataset::KSpaceFile(char part, int cycle) const
{
    // For example, name Bx, part 'r' and cycle 1 give "kspcBxr1.dat".
    return "kspc" + name + part + std::to_string(cycle) + ".dat";
}

std::string cdiDataset::MagnitudeFile(int cycle) const
{
    // For example, "magBxc2.dat" for Bx, cycle 2.
    return "mag" + name + "c" + std::to_string(cycle) + ".dat";
}

std::string cdiDataset::MagnitudeVtkFile() const
{
    return "mag" + name + "c1.vtk";
}

std::string cdiDataset::PhaseFile(int cycle) const
{
    return "phas" + name + "c" + std::to_string(cycle) + ".dat";
}

std::string cdiDataset::MaskFile() const
{
    return "bmask" + name + ".dat";
}

std::string cdiDataset::FieldNoiseFile() const
{
    return "sigma" + name + ".dat";
}

std::string cdiDataset::FieldMapFile() const
{
    return "field" + name + ".dat";
}

bool cdiDataset::GivesImages() const
{
    // True as soon as any of the eight image file names (magnitude, phase, real or imaginary, for
    // either cycle) is set.
    for (int c = 0; c < 2; ++c)
        if (!magnitudeFiles[c].empty() || !phaseFiles[c].empty() || !realFiles[c].empty() ||
            !imaginaryFiles[c].empty())
            return true;
    return false;
}

std::vector<cdiDataset> cdiDatasetsOf(const cdiVariables& v)
{
    std::vector<cdiDataset> datasets;
    // A Bz-only run returns its one dataset early, before the Bx and By datasets and the shared
    // image table below.
    if (v.bz_only) {
        // Only Bz is measured: its dataset alone, whatever dimensions says.
        datasets.push_back(Make(v, cdiDataset::Id::Bz, "Bz", v.Bz1_filename, v.Bz1_ismrmrd_group,
                                v.Bz1_slice_plane, v.Bz1_freq_direction, v.Bz1_translate_x,
                                v.Bz1_translate_y, v.Bz1_translate_z));
        datasets.back().magnitudeFiles[0] = v.Bz1_magnitude;
        datasets.back().magnitudeFiles[1] = v.Bz2_magnitude;
        datasets.back().phaseFiles[0] = v.Bz1_phase;
        datasets.back().phaseFiles[1] = v.Bz2_phase;
        datasets.back().realFiles[0] = v.Bz1_real;
        datasets.back().realFiles[1] = v.Bz2_real;
        datasets.back().imaginaryFiles[0] = v.Bz1_imaginary;
        datasets.back().imaginaryFiles[1] = v.Bz2_imaginary;
        return datasets;
    }
    datasets.push_back(Make(v, cdiDataset::Id::Bx, "Bx", v.Bx1_filename, v.Bx1_ismrmrd_group,
                            v.Bx1_slice_plane, v.Bx1_freq_direction, v.Bx1_translate_x,
                            v.Bx1_translate_y, v.Bx1_translate_z));
    datasets.push_back(Make(v, cdiDataset::Id::By, "By", v.By1_filename, v.By1_ismrmrd_group,
                            v.By1_slice_plane, v.By1_freq_direction, v.By1_translate_x,
                            v.By1_translate_y, v.By1_translate_z));
    // Bz is added only when dimensions is 3; otherwise the run has exactly Bx and By.
    if (v.dimensions == 3)
        datasets.push_back(Make(v, cdiDataset::Id::Bz, "Bz", v.Bz1_filename, v.Bz1_ismrmrd_group,
                                v.Bz1_slice_plane, v.Bz1_freq_direction, v.Bz1_translate_x,
                                v.Bz1_translate_y, v.Bz1_translate_z));
    // The rows are indexed by component (0 Bx, 1 By, 2 Bz), so their order must match the
    // components set in Make.
    const struct {
        const char *magnitude1, *phase1, *magnitude2, *phase2;
        const char *real1, *imaginary1, *real2, *imaginary2;
    } images[] = {{v.Bx1_magnitude, v.Bx1_phase, v.Bx2_magnitude, v.Bx2_phase, v.Bx1_real,
                   v.Bx1_imaginary, v.Bx2_real, v.Bx2_imaginary},
                  {v.By1_magnitude, v.By1_phase, v.By2_magnitude, v.By2_phase, v.By1_real,
                   v.By1_imaginary, v.By2_real, v.By2_imaginary},
                  {v.Bz1_magnitude, v.Bz1_phase, v.Bz2_magnitude, v.Bz2_phase, v.Bz1_real,
                   v.Bz1_imaginary, v.Bz2_real, v.Bz2_imaginary}};
    for (cdiDataset& dataset : datasets) {
        const auto& keys = images[dataset.component];
        dataset.magnitudeFiles[0] = keys.magnitude1;
        dataset.magnitudeFiles[1] = keys.magnitude2;
        dataset.phaseFiles[0] = keys.phase1;
        dataset.phaseFiles[1] = keys.phase2;
        dataset.realFiles[0] = keys.real1;
        dataset.realFiles[1] = keys.real2;
        dataset.imaginaryFiles[0] = keys.imaginary1;
        dataset.imaginaryFiles[1] = keys.imaginary2;
    }
    return datasets;
}

// The translation between two volumes of the same object, by phase correlation.
#pragma once

#include <string>

#include "cdiScalarDataset.h"

// What cdiRegistration found: the shift s, in voxels, for which moving(x) is
// reference(x - s) (cyclically), and how sure it is.
struct cdiRegistrationResult {
    // False when no translation could be told; problem then says why in one line.
    bool found = false;
    std::string problem;
    double shift[3] = {0.0, 0.0, 0.0};
    // An axis along which the reference does not change (a volume of one slice, a
    // cylinder along z) cannot show a shift along it: its shift stays 0 and this is
    // false.
    bool axisFound[3] = {false, false, false};
    // Height of the phase-correlation peak: 1 for two volumes that are exact
    // shifted copies, lower as noise and differences grow.
    double confidence = 0.0;
    // The peak over the spread of a correlation of unrelated volumes (whose values
    // have a standard deviation of 1/sqrt(voxels)).
    double peakSigmas = 0.0;
};

// Phase correlation (Kuglin and Hines 1975): the inverse transform of the
// normalised cross-power spectrum of two volumes is a peak at their shift. The
// peak is refined to a fraction of a voxel along each axis from its larger
// neighbour (Foroosh, Zerubia and Berthod 2002). Volumes are taken as periodic,
// as the run's translation is cyclic.
class cdiRegistration {
  public:
    void SetSize(int nx, int ny, int nz);

    // The shift of moving against reference over the (0, 0, 0) corner of the sizes.
    cdiRegistrationResult translation(const cdiScalarDataset& reference,
                                      const cdiScalarDataset& moving) const;

    // A peak must stand this many standard deviations of a chance correlation above
    // zero; the largest of a volume of unrelated values reaches about 5.
    static constexpr double MinPeakSigmas = 8.0;
    // An axis is taken as one the reference changes along when at least this part of
    // its spectrum's energy (the mean left out) lies off the zero frequency of the axis.
    static constexpr double MinAxisEnergy = 0.01;

  private:
    int nx = 0;
    int ny = 0;
    int nz = 0;
};

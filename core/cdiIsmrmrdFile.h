// Raw data in ISMRMRD, the community's open format (HDF5 files with an XML header):
// a CDI dataset's lines read into k-space coil by coil, and written out. The HDF5 layer
// is cdiIsmrmrdHdf5.cpp, the header's mapping cdiIsmrmrdHeader.cpp, the survey
// cdiIsmrmrdSurvey.cpp.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cdiCoilKSpace.h"
#include "cdiIsmrmrdSurvey.h"

// The order in which a writer puts a dataset's lines into the file. Readers place
// the lines by their counters, so any order gives the same k-space back.
struct cdiIsmrmrdLineOrder {
    bool interleavedSlices = false; // the even slice positions first, then the odd ones
    bool alternateCycles = false;   // cycle 2 before cycle 1 on every odd acquired slice
};

// One dataset (a group of an HDF5 file). Reading opens the file read-only through
// HDF5 itself, so a file that is read is never changed; writing goes through the
// ISMRMRD library. Problems are reported as one sentence in LastError(); nothing is
// thrown. HDF5's and ISMRMRD's own error printing is kept off.
//
// Conventions: ISMRMRD's reconstruction takes the image as the centred inverse DFT of
// the lines, (x, y) = sum c(kx, ky) exp(+2 pi i ((kx - Nx/2)(x - Nx/2)/Nx + (ky -
// Ny/2)(y - Ny/2)/Ny)). This program's forward transform gives the same image from
// q(jx, jy) = (-1)^(jx + jy + Nx/2 + Ny/2) c(Mirrored(jx), Mirrored(jy)), the sample
// mirrored about 0, for even Nx and Ny; the map is its own inverse and exact, so that
// data converted to ISMRMRD read back bit for bit.
class cdiIsmrmrdFile {
  public:
    static constexpr const char* DefaultGroup = "dataset";

    cdiIsmrmrdFile();
    ~cdiIsmrmrdFile();
    cdiIsmrmrdFile(const cdiIsmrmrdFile&) = delete;
    cdiIsmrmrdFile& operator=(const cdiIsmrmrdFile&) = delete;

    // True when the file begins with the HDF5 signature (at byte 0, or at 512, 1024,
    // 2048, ... after a user block, as HDF5 allows).
    static bool IsHdf5(const std::string& path);

    // Reads the XML header and the heads of every line, not their samples, and surveys
    // them (cdiIsmrmrdSurvey::Of). False with the first problem in LastError().
    bool Survey(const std::string& path, const std::string& group, cdiCycleIndex cycles,
                cdiIsmrmrdSurvey& survey);
    // Survey, then the samples: each image line is freed of its readout oversampling
    // and placed by its counters into kspace (in this program's convention), the noise
    // lines' samples go into kspace.noise. False, with the reason, for any problem.
    // Of a dataset of many echoes, the lines of echo `echo` (from 0) alone.
    bool Read(const std::string& path, const std::string& group, cdiCycleIndex cycles,
              cdiCoilKSpace& kspace, cdiIsmrmrdSurvey& survey, int echo = 0);

    // Writing. Create adds the group to the HDF5 file at path; a file that is empty
    // (the temporary file of a cdiAtomicFile) or missing is made a new HDF5 file first.
    bool Create(const std::string& path, const std::string& group);
    bool WriteHeader(const cdiIsmrmrdHeader& header);
    bool WriteXml(const std::string& xml);
    // samples: channel-major, all samples of channel 0, then of channel 1, ...
    bool AppendLine(const cdiIsmrmrdLine& head, const std::complex<float>* samples);
    // Writes kspace (this program's convention) as a dataset of header: its noise
    // lines first, then every line of both cycles in the order asked, with the cycle
    // in the header's cycle counter. The header's sizes must be those of kspace.
    // stop, when given, is asked before each slice; once true, writing ends (false).
    bool WriteKSpace(const cdiIsmrmrdHeader& header, const cdiCoilKSpace& kspace,
                     const cdiIsmrmrdLineOrder& order, const std::function<bool()>& stop = nullptr);
    // The same for many echoes: each line of a slice and cycle is followed by the same
    // line of the later echoes, the echo (from 0) in the contrast counter when there is
    // more than one; the noise lines are those of the first echo's k-space.
    bool WriteEchoes(const cdiIsmrmrdHeader& header,
                     const std::vector<const cdiCoilKSpace*>& echoes,
                     const cdiIsmrmrdLineOrder& order, const std::function<bool()>& stop = nullptr);
    // Ends the writing; false when something failed on the way.
    bool Close();

    const std::string& LastError() const { return error; }

    // The XML text of a header, and a header from XML text (false with the reason).
    static std::string Xml(const cdiIsmrmrdHeader& header);
    static bool ParseXml(const std::string& xml, cdiCycleIndex cycles, cdiIsmrmrdHeader& header,
                         std::string& why);

    // The sample index mirrored about 0 between the two conventions: 0 stays, k goes to n - k.
    static int Mirrored(int k, int n) { return k == 0 ? 0 : n - k; }
    static float Sign(int jx, int jy, int nx, int ny)
    {
        return (jx + jy + nx / 2 + ny / 2) % 2 == 0 ? 1.0f : -1.0f;
    }

  private:
    bool Fail(const std::string& why);

    struct Writer;
    std::unique_ptr<Writer> writer;
    std::string error;
};

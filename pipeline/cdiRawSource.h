// A dataset's raw input: a raw scanner file (P-file) or an ISMRMRD dataset, chosen once
// by the run plan from the file's content, or the scanner's own images (NIfTI files from
// dcm2niix) when the parameters name them, so that no stage branches on the format.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cdiScalarDataset.h"
#include "cdiSha256.h"

struct cdiDataset;
struct cdiRunPlan;
class cdiVariables;

// The four k-space volumes of a dataset, of the run's sizes: real and imaginary
// parts of phase cycles 1 and 2.
struct cdiKSpaceVolumes {
    cdiScalarDataset& real1;
    cdiScalarDataset& imag1;
    cdiScalarDataset& real2;
    cdiScalarDataset& imag2;
};

class cdiRawSource {
  public:
    virtual ~cdiRawSource() = default;

    // The source of the dataset's input as the plan finds it (in the plan's folder): its
    // images when the parameters name image files for it; otherwise ISMRMRD when the raw
    // file begins as an HDF5 file does, a raw scanner file when it does not.
    static std::unique_ptr<cdiRawSource> For(const cdiRunPlan& plan, const cdiDataset& dataset);

    // "raw scanner file", "ISMRMRD".
    virtual const char* Format() const = 0;
    // "The raw file 'x.h5' of the Bx dataset (ISMRMRD, group 'dataset')": how messages
    // about the file begin.
    virtual std::string Describe(const cdiDataset& dataset) const = 0;
    // Before the run: looks at the file (its size, or its header and the heads of its
    // lines) and adds what a run would meet to the plan's findings; the memory its
    // reading takes may raise the plan's estimate. Called once, by the plan.
    virtual void Check(const cdiVariables& vars, const cdiDataset& dataset, cdiRunPlan& plan) = 0;
    // What `cdi check` notes about a file that passed its check; "" for nothing.
    virtual std::string Note(const cdiDataset& dataset, const cdiRunPlan& plan) const = 0;
    // Reads the k-space of both cycles into the volumes: the number of values stored
    // (4 x the voxels when complete), or -1 with the reason, one sentence, in error.
    // stop tells when the run is asked to stop. A source that hashes the file as it
    // reads it fills digest (otherwise its size stays 0 and the run's record hashes
    // the file when the run is over).
    virtual long long Read(const cdiVariables& vars, const cdiDataset& dataset,
                           const cdiRunPlan& plan, cdiKSpaceVolumes volumes,
                           const std::function<bool()>& stop, cdiFileDigest& digest,
                           std::string& error) const = 0;

    // The echoes of the dataset (1 for a source without them) and each one's current
    // time Tc,n in s (cdiEchoCurrentTime), known once the plan checked the source.
    virtual int Echoes() const { return 1; }
    virtual double EchoCurrentTime(int echo) const;
    // Reads the k-space of echo `echo` (from 0) as Read reads the first; a source of
    // one echo refuses any other.
    virtual long long ReadEcho(const cdiVariables& vars, const cdiDataset& dataset,
                               const cdiRunPlan& plan, int echo, cdiKSpaceVolumes volumes,
                               const std::function<bool()>& stop, cdiFileDigest& digest,
                               std::string& error) const;

    // Whether the source gives the images themselves (magnitude and phase of each
    // cycle): the acquisition and the Fourier transform then do not apply, and Read
    // has no k-space to give.
    virtual bool GivesImages() const { return false; }
    // A source that gives images: the magnitude and the phase (radians) of cycle 1 or 2,
    // into volumes of the run's sizes; said receives a line for the log about what was
    // read (the phase's unit). False with the reason, one sentence, in error.
    virtual bool ReadImages(const cdiVariables& vars, const cdiDataset& dataset,
                            const cdiRunPlan& plan, int cycle, cdiScalarDataset& magnitude,
                            cdiScalarDataset& phase, std::string& said, std::string& error) const;
};

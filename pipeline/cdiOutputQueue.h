// A run's finished files on their way to the disk: NIfTI copies compressed on worker
// threads, and the sync and rename of every written file on a background writer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cdiNiftiFile.h"
#include "cdiScalarDataset.h"

class cdiAtomicFile;

// Each file still appears whole or not at all: it is written under a temporary
// name, and the background writer syncs it and renames it into place. The first
// failure is kept as one line ("Cannot write the file Jz.nii.gz: No space left on
// device."); work that has not started yet is then dropped. A stop request (the
// stop function) is seen by the workers between MiB of values and by every wait.
class cdiOutputQueue {
  public:
    // A NIfTI copy to make: the volume (owned by the job), its file and sidecar.
    struct NiftiJob {
        std::string name; // as errors name it: "Jz.nii.gz"
        std::string path; // where it goes
        std::unique_ptr<cdiScalarDataset> volume;
        cdiNiftiGeometry geometry;
        std::string sidecarName, sidecarPath, sidecarText; // none when sidecarPath is empty
    };

    // workers: threads that make NIfTI copies (none: the queue only places files);
    // heldVolumes: NIfTI volumes waiting or being written at most, beyond which
    // AddNifti waits. level: the gzip level.
    cdiOutputQueue(int workers, int heldVolumes, int level, std::function<bool()> stop);
    // Drops the NIfTI copies not yet made, places the files already written, and
    // waits for its threads.
    ~cdiOutputQueue();
    cdiOutputQueue(const cdiOutputQueue&) = delete;
    cdiOutputQueue& operator=(const cdiOutputQueue&) = delete;

    // A written and closed file (cdiAtomicFile::Close) to sync and rename; name is
    // what an error names.
    void Place(std::unique_ptr<cdiAtomicFile> file, const std::string& name);
    // Queues a NIfTI copy, waiting while heldVolumes are held. False when the queue
    // has failed or a stop was requested (the job is dropped).
    bool AddNifti(NiftiJob job);
    // Waits until the file named name (as given to Place) is in place; false when
    // it failed or a stop was requested meanwhile.
    bool WaitPlaced(const std::string& name);
    // Waits until every file is in place; false on a failure or a stop request.
    bool Finish();

    bool Failed() const;
    // The first failure's line; empty when none.
    std::string Error() const;
    // Names (as given to Place) of the files put in place so far, in that order; a
    // run's record lists them as the files the run wrote.
    std::vector<std::string> Placed() const;
    // The destructor leaves the names of every file put in place in names, once its
    // threads are done (also those placed while it drops what has not started).
    void LeavePlacedIn(std::vector<std::string>* names) { placedSink = names; }

    // Bytes the queue takes at most besides the run's own volumes: the held volumes
    // and each worker's compression buffer.
    static std::uint64_t MemoryBytes(int nx, int ny, int nz, int workers, int heldVolumes);

  private:
    struct Unplaced {
        std::unique_ptr<cdiAtomicFile> file;
        std::string name;
    };
    void Work();
    void Sync();
    bool Stopped() const { return stop && stop(); }

    const int heldVolumes;
    cdiNiftiWriteOptions options;
    const std::function<bool()> stop;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<NiftiJob> jobs;
    std::deque<Unplaced> unplaced;
    std::set<std::string> pending;   // names given to Place and not yet placed
    std::vector<std::string> placed; // names of the files in place, in order
    std::vector<std::string>* placedSink = nullptr;
    int held = 0;         // NIfTI volumes queued or being written
    int busy = 0;         // workers writing a copy
    bool syncing = false; // the writer is placing a file
    bool closing = false;
    std::string error;
    std::vector<std::thread> workers;
    std::thread writer;
};

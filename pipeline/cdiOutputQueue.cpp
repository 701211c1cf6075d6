// A run's finished files on their way to the disk: NIfTI copies on worker threads, sync
// and rename on a background writer.
#include "cdiOutputQueue.h"

#include <chrono>
#include <exception>
#include <utility>

#include "cdiAtomicFile.h"
#include "cdiMemory.h"

namespace {

// How often a wait looks at the stop request.
constexpr std::chrono::milliseconds StopPoll{50};

// Builds the single failure line that Error returns; an empty reason drops the colon, so name
// "Jz.nii.gz" with why "" gives "Cannot write the file Jz.nii.gz.".
std::string CannotWrite(const std::string& name, const std::string& why)
{
    return "Cannot write the file " + name + (why.empty() ? "" : ": " + why) + ".";
}

} // namespace

// A held-volume count below 1 is raised to 1 so that AddNifti can always admit at least one job.
// The writer thread starts before any worker, so it is already waiting when the first worker hands
// it a file.
cdiOutputQueue::cdiOutputQueue(int workerCount, int heldVolumeCount, int level,
                               std::function<bool()> stopRequested)
    : heldVolumes(heldVolumeCount < 1 ? 1 : heldVolumeCount), stop(std::move(stopRequested))
{
    options.level = level;
    // The NIfTI writer checks this between MiB of values, so a copy in progress gives up on a stop
    // request and also when another file has failed.
    options.stop = [this] { return Stopped() || Failed(); };
    writer = std::thread([this] { Sync(); });
    for (int i = 0; i < workerCount; ++i)
        workers.emplace_back([this] { Work(); });
}

cdiOutputQueue::~cdiOutputQueue()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        // Jobs that were queued but not started are dropped and taken off held, which keeps held
        // equal to the volumes actually in flight.
        held -= static_cast<int>(jobs.size());
        jobs.clear();
    }
    changed.notify_all();
    for (std::thread& worker : workers)
        worker.join();
    // The writer is joined after the workers because a worker may still call Place until it
    // returns.
    writer.join();
    if (placedSink)
        *placedSink = placed;
}

std::uint64_t cdiOutputQueue::MemoryBytes(int nx, int ny, int nz, int workerCount,
                                          int heldVolumeCount)
{
    // A worker's compressed MiB, with room for data that does not compress, and
    // the compressor's own tables.
    constexpr std::uint64_t WorkerBytes = 2 * cdiNiftiWriteOptions::MemberBytes + (2 << 20);
    // Held volumes count only when there are workers; with zero workers the queue only places
    // files and holds no volume.
    return cdiMemory::VolumeBytes(nx, ny, nz, workerCount > 0 ? heldVolumeCount : 0) +
           static_cast<std::uint64_t>(workerCount) * WorkerBytes;
}

bool cdiOutputQueue::Failed() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return !error.empty();
}

std::string cdiOutputQueue::Error() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return error;
}

std::vector<std::string> cdiOutputQueue::Placed() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return placed;
}

void cdiOutputQueue::Place(std::unique_ptr<cdiAtomicFile> file, const std::string& name)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        pending.insert(name);
        unplaced.push_back({std::move(file), name});
    }
    changed.notify_all();
}

bool cdiOutputQueue::AddNifti(NiftiJob job)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The stop function does not notify the condition variable, so the wait wakes every StopPoll
    // to check it again.
    while (held >= heldVolumes && error.empty() && !Stopped())
        changed.wait_for(lock, StopPoll);
    if (!error.empty() || Stopped())
        return false;
    ++held;
    jobs.push_back(std::move(job));
    lock.unlock();
    changed.notify_all();
    return true;
}

bool cdiOutputQueue::WaitPlaced(const std::string& name)
{
    std::unique_lock<std::mutex> lock(mutex);
    while (pending.count(name) != 0 && error.empty() && !Stopped())
        changed.wait_for(lock, StopPoll);
    // A name that was never given to Place is not in pending, so this returns true at once unless
    // the queue has failed or a stop was requested.
    return pending.count(name) == 0 && error.empty() && !Stopped();
}

bool cdiOutputQueue::Finish()
{
    std::unique_lock<std::mutex> lock(mutex);
    while ((held > 0 || !unplaced.empty() || syncing || busy > 0) && error.empty() && !Stopped())
        changed.wait_for(lock, StopPoll);
    return error.empty() && !Stopped() && held == 0 && unplaced.empty() && !syncing;
}

void cdiOutputQueue::Work()
{
    for (;;) {
        NiftiJob job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Returns only when closing and no job is left; the destructor clears the jobs, so
            // workers exit without starting new copies.
            changed.wait(lock, [this] { return closing || !jobs.empty(); });
            if (jobs.empty())
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
            // busy keeps the writer alive while this worker may still call Place after leaving the
            // lock.
            ++busy;
        }
        std::string line;
        auto nifti = std::make_unique<cdiAtomicFile>(job.path);
        std::unique_ptr<cdiAtomicFile> sidecar;
        bool made = false;
        try {
            made =
                cdiWriteNiftiUnplaced(*nifti, job.name, *job.volume, job.geometry, options, line);
            // The volume is freed as soon as its copy is written, before the sidecar, so its
            // memory is released early.
            job.volume.reset();
            if (made && !job.sidecarPath.empty()) {
                sidecar = std::make_unique<cdiAtomicFile>(job.sidecarPath);
                if (sidecar->IsOpen())
                    sidecar->Stream() << job.sidecarText;
                if (!sidecar->IsOpen() || !sidecar->Close()) {
                    made = false;
                    line = CannotWrite(job.sidecarName, sidecar->Error());
                }
            }
        } catch (const std::exception& failure) {
            made = false;
            line = CannotWrite(job.name, failure.what());
        }
        // A write given up for a stop request or another file's failure is no failure
        // of its own.
        const bool givenUp = !made && (Stopped() || Failed());
        if (made) {
            // The file is placed before held is decremented, so Finish never sees held at 0 while
            // this file is not yet in unplaced.
            Place(std::move(nifti), job.name);
            if (sidecar)
                Place(std::move(sidecar), job.sidecarName);
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            --held;
            --busy;
            // Only the first failure is kept; the jobs still waiting are then dropped and removed
            // from held.
            if (!made && !givenUp && error.empty()) {
                error = line;
                held -= static_cast<int>(jobs.size());
                jobs.clear();
            }
        }
        changed.notify_all();
    }
}

void cdiOutputQueue::Sync()
{
    for (;;) {
        Unplaced next;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The writer goes last: the workers may still hand it files.
            changed.wait(lock, [this] {
                // The writer exits only when closing, no worker is busy and no job remains, so no
                // file can arrive after it leaves.
                return !unplaced.empty() || (closing && busy == 0 && jobs.empty());
            });
            if (unplaced.empty())
                return;
            next = std::move(unplaced.front());
            unplaced.pop_front();
            syncing = true;
        }
        // Files already written are placed even after a failure or a stop request:
        // what the log says was written is there.
        const bool inPlace = next.file->Place();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            syncing = false;
            // The name leaves pending even when placing fails, so WaitPlaced wakes; it then
            // returns false because error is set.
            pending.erase(next.name);
            if (inPlace)
                placed.push_back(next.name);
            else if (error.empty())
                error = CannotWrite(next.name, next.file->Error());
        }
        changed.notify_all();
    }
}

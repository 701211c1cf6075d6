// What the caller of a run sees and does while it runs: its progress, and a request to stop.
#pragma once

#include <atomic>
#include <functional>
#include <string>

// Where a run stands: the step it is about to take, and how many of the run's
// steps are done.
struct cdiRunProgress {
    std::string stage; // "Acquisition", "Reconstruction", "Current density" or "Noise maps"
    std::string step;  // what the step works on, e.g. "Bx, phase cycle 1"
    int done = 0;      // steps finished so far
    int total = 0;     // steps of the whole run
};

// Shared by a run and its caller, who may be on another thread.
class cdiRunControl {
  public:
    // Asks the run to stop before its next step. Safe from any thread and from a
    // signal handler.
    void RequestStop() { stop.store(true, std::memory_order_relaxed); }
    bool StopRequested() const { return stop.load(std::memory_order_relaxed); }

    // Called on the run's thread before each step and once at the end (done ==
    // total). It must not block for long.
    std::function<void(const cdiRunProgress&)> onProgress;

    // Called on the run's thread after every file of the run is in place and
    // before "Process completed.": work that belongs to the run (such as its
    // record). It reports a problem as an error line on cdiLog::Current() and
    // returns false, and the run then stops.
    std::function<bool()> beforeCompletion;

  private:
    std::atomic<bool> stop{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "stop is set from signal handlers");
};

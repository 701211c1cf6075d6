// A run of the processing pipeline on a thread of its own, its log collected in whole lines.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "cdiLogStreamBuf.h"
#include "cdiRecordedRun.h"
#include "cdiRunControl.h"

// Runs the pipeline on a worker thread, so that the window that started it
// stays alive; the run writes its record run.json in its folder, with the noise
// it measured (cdiRunRecorded). The callbacks are called on the worker thread and must not
// block; the owner typically posts them to its own thread. The owner calls
// Wait once it has been told that the run ended (or to end it, after
// RequestStop); a run still going when the object goes is stopped and waited
// for.
class cdiRunThread {
  public:
    struct Callbacks {
        // Log text is ready to be taken with TakeLog.
        std::function<void()> logReady;
        // The run is about to take a step (see cdiRunControl::onProgress).
        std::function<void(const cdiRunProgress&)> progress;
        // The last call of a run: all of its log is ready. completed is true
        // for "Process completed.", false for "Process stopped.".
        std::function<void(bool completed)> ended;
    };

    explicit cdiRunThread(Callbacks callbacks);
    ~cdiRunThread();
    cdiRunThread(const cdiRunThread&) = delete;
    cdiRunThread& operator=(const cdiRunThread&) = delete;

    // Starts a run of the parameter file at path (relative to the current
    // working directory). False, with a one-line reason, when a run is going
    // or no thread can be started.
    bool Start(const std::string& path, std::string& error);
    // Started and not yet waited for.
    bool Running() const { return worker.joinable(); }
    // Asks the run to stop before its next step; safe when no run is going.
    void RequestStop();
    bool StopRequested() const;
    // Waits for the run's thread to end. Returns at once when none is going.
    void Wait();

    // The log text written since the last call, in whole lines (all of it once
    // the run has ended).
    std::string TakeLog() { return logBuffer.Take(); }
    // How the last run went, its record included; read it once Wait has returned.
    const cdiRecordedRunResult& Outcome() const { return outcome; }

  private:
    void Work(std::string path);

    Callbacks callbacks;
    cdiLogStreamBuf logBuffer;
    std::ostream log;
    std::unique_ptr<cdiRunControl> control;
    cdiRecordedRunResult outcome;
    std::thread worker;
};

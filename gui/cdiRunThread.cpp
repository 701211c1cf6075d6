// A run of the processing pipeline on a thread of its own, its log collected in whole lines.
#include "cdiRunThread.h"

#include <exception>
#include <system_error>
#include <utility>

cdiRunThread::cdiRunThread(Callbacks callbacks_)
    : callbacks(std::move(callbacks_)), logBuffer(callbacks.logReady), log(&logBuffer)
{
}

cdiRunThread::~cdiRunThread()
{
    RequestStop();
    Wait();
}

bool cdiRunThread::Start(const std::string& path, std::string& error)
{
    if (Running()) {
        error = "A run is going already.";
        return false;
    }
    control = std::make_unique<cdiRunControl>();
    if (callbacks.progress)
        control->onProgress = callbacks.progress;
    log.clear();
    outcome = cdiRecordedRunResult();
    try {
        worker = std::thread(&cdiRunThread::Work, this, path);
    } catch (const std::system_error& failure) {
        control.reset();
        error = std::string("Cannot start the run: ") + failure.what() + ".";
        return false;
    }
    return true;
}

void cdiRunThread::RequestStop()
{
    if (control)
        control->RequestStop();
}

bool cdiRunThread::StopRequested() const
{
    return control && control->StopRequested();
}

void cdiRunThread::Wait()
{
    if (worker.joinable())
        worker.join();
    control.reset();
}

void cdiRunThread::Work(std::string path)
{
    // The run catches its own exceptions; this catches one of its record (out of
    // memory, for instance), which must not take the program down either.
    try {
        outcome = cdiRunRecorded(path, cdiRecordedRunOptions(), log, *control);
    } catch (const std::exception& failure) {
        outcome.recordError = failure.what();
    } catch (...) {
        outcome.recordError = "The run failed.";
    }
    logBuffer.Finish();
    if (callbacks.ended)
        callbacks.ended(outcome.completed);
}

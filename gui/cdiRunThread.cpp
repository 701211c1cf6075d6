// A run of the processing pipeline on a thread of its own, its log collected in whole lines.
#include "cdiRunThread.h"

#include <exception>
#include <system_error>
#include <utility>

#include "cdiProcessor.h"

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
    bool completed = false;
    // An exception must not take the program down with the run (out of memory
    // for the sizes of a bad parameter file, for instance).
    try {
        cdiProcessor processor;
        completed = processor.Run(path.c_str(), log, control.get());
    } catch (const std::exception& failure) {
        log << "\nERROR: " << failure.what() << "\n";
    } catch (...) {
        log << "\nERROR: The run failed.\n";
    }
    logBuffer.Finish();
    if (callbacks.ended)
        callbacks.ended(completed);
}

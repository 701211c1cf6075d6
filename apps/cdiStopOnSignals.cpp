// While a run goes, Ctrl-C (SIGINT) and SIGTERM ask it to stop instead of ending the program.
#include "cdiStopOnSignals.h"

#include <atomic>

#include "cdiRunControl.h"

namespace {

std::atomic<cdiRunControl*> stoppedBySignal{nullptr};
static_assert(std::atomic<cdiRunControl*>::is_always_lock_free, "read in a signal handler");

extern "C" void AskToStop(int)
{
    if (cdiRunControl* control = stoppedBySignal.load())
        control->RequestStop();
}

} // namespace

cdiStopOnSignals::cdiStopOnSignals(cdiRunControl& control)
{
    stoppedBySignal.store(&control);
    struct sigaction action {};
    action.sa_handler = AskToStop;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: a second signal has its default action and ends the
    // program at once. SA_RESTART: reads and writes of the run carry on.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, &previousInterrupt);
    sigaction(SIGTERM, &action, &previousTerminate);
}

cdiStopOnSignals::~cdiStopOnSignals()
{
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
    stoppedBySignal.store(nullptr);
}

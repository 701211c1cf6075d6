// While a run goes, Ctrl-C (SIGINT) and SIGTERM ask it to stop instead of ending the program.
#pragma once

#include <signal.h>

class cdiRunControl;

// While an object lives, the first SIGINT or SIGTERM asks the run to stop
// before its next step, so that it ends with "Process stopped." and leaves no
// half-written file; the handlers then go back to the default, so a second
// signal ends the program at once. The earlier handlers come back when the
// object goes. One object at a time.
class cdiStopOnSignals {
  public:
    explicit cdiStopOnSignals(cdiRunControl& control);
    ~cdiStopOnSignals();
    cdiStopOnSignals(const cdiStopOnSignals&) = delete;
    cdiStopOnSignals& operator=(const cdiStopOnSignals&) = delete;

  private:
    struct sigaction previousInterrupt {};
    struct sigaction previousTerminate {};
};

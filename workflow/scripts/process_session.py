#!/usr/bin/python3
"""Runs 'cdi process --nifti' on one session and records how it went.

Usage: process_session.py CDI PARAMETER_FILE THREADS STATUS_JSON

The run's log goes to cdi.log and its warnings to cdi.err in the session folder.
The status file is written whatever the run's exit status, so that one broken
session does not stop the others; the summary reads it.

Ctrl-C (SIGINT) and SIGTERM are passed on to cdi as the same signal, once, and the
job waits for cdi to stop as it does for them: its files are left whole and its
run.json says "stopped". The job then writes no status file (the session is not
done and runs again next time) and exits with 128 + the signal's number.
"""
import json
import os
import signal
import subprocess
import sys
import time

# A signal sent to every process of a job (SLURM does so when it cancels a job or its
# time is up) reaches cdi by itself; a second one would end cdi at once, its files
# unfinished. cdi catches SIGINT and SIGTERM while its run goes and lets go of each
# once it has had it, so the job passes a signal on only while cdi still catches it,
# and waits this long first for one sent to cdi as well to arrive.
OWN_DELIVERY_SECONDS = 0.5
POLL_SECONDS = 0.02


def signal_masks(pid):
    """The signals pid catches and those sent to it and not yet taken, from /proc;
    (None, set()) when it cannot be read."""
    caught, pending = None, set()
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(("SigCgt:", "SigPnd:", "ShdPnd:")):
                    mask = int(line.split()[1], 16)
                    numbers = {n for n in range(1, 65) if mask >> (n - 1) & 1}
                    if line.startswith("SigCgt:"):
                        caught = numbers
                    else:
                        pending |= numbers
    except (OSError, ValueError):
        pass
    return caught, pending


class SignalRelay:
    """Passes SIGINT and SIGTERM that reach this job on to the child, once each; a
    second one of a kind that was passed on goes on at once, as a second Ctrl-C ends
    cdi at once."""

    def __init__(self):
        self.received = None  # the first stop signal this job got
        self.waiting = []  # (signal, when it came) not yet passed on
        self.passed = set()
        for number in (signal.SIGINT, signal.SIGTERM):
            signal.signal(number, self.on_signal)

    def on_signal(self, number, _frame):
        if self.received is None:
            self.received = number
        self.waiting.append((number, time.monotonic()))

    def pass_on(self, child):
        """Called while the job waits for child: passes on what is due."""
        if not self.waiting:
            return
        # Taken as a whole: the handler may add to the list meanwhile.
        waiting, self.waiting = self.waiting, []
        caught, pending = signal_masks(child.pid)
        keep = []
        # Two of a kind before the first is passed on count as one.
        first = {}
        for number, since in waiting:
            first.setdefault(number, since)
        for number, since in first.items():
            if number in self.passed:
                child.send_signal(number)  # a second Ctrl-C: cdi ends at once
            elif caught is None or (number in caught and number not in pending and
                                    time.monotonic() - since >= OWN_DELIVERY_SECONDS):
                child.send_signal(number)
                self.passed.add(number)
            else:
                # Not yet due; or cdi does not catch it now: it had it already, or its
                # run has not begun (it is passed on once cdi catches it).
                keep.append((number, since))
        self.waiting[:0] = keep

    def wait(self, child):
        while True:
            try:
                return child.wait(timeout=POLL_SECONDS)
            except subprocess.TimeoutExpired:
                self.pass_on(child)


def main():
    cdi, parameters, threads, status_file = sys.argv[1:5]
    relay = SignalRelay()
    folder = os.path.dirname(os.path.abspath(parameters))
    environment = dict(os.environ, CDI_THREADS=str(threads))
    start = time.monotonic()
    with open(os.path.join(folder, "cdi.log"), "w") as log, \
            open(os.path.join(folder, "cdi.err"), "w") as err:
        if relay.received is not None:
            return 128 + relay.received
        try:
            # In a session of its own, so that Ctrl-C at a terminal reaches cdi once,
            # through this job, rather than twice.
            child = subprocess.Popen(
                [cdi, "process", os.path.abspath(parameters), "--nifti"], stdout=log,
                stderr=err, env=environment, start_new_session=True)
        except OSError as error:
            err.write(f"cannot run {cdi}: {error}\n")
            child = None
        if child is None:
            exit_status = 127
        else:
            # Signals only interrupt the wait, to be passed on; the job waits for cdi.
            exit_status = relay.wait(child)
    if relay.received is not None:
        return 128 + relay.received
    seconds = time.monotonic() - start
    temporary = status_file + ".tmp"
    with open(temporary, "w") as out:
        json.dump({"parameterFile": os.path.basename(parameters), "exitStatus": exit_status,
                   "seconds": round(seconds, 3), "threads": int(threads)}, out, indent=2)
        out.write("\n")
    os.replace(temporary, status_file)
    return 0


sys.exit(main())

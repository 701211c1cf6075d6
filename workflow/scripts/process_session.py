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
# unfinished. So the job waits this long for cdi to take the signal itself before it
# passes it on.
OWN_DELIVERY_SECONDS = 0.5


def caught_signals(pid):
    """The set of signals pid has handlers for, from /proc; None when unknown."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("SigCgt:"):
                    mask = int(line.split()[1], 16)
                    return {number for number in range(1, 65) if mask >> (number - 1) & 1}
    except (OSError, ValueError):
        pass
    return None


def pending_signals(pid):
    """Signals sent to pid and not yet handled (to the process or its main thread)."""
    pending = set()
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(("SigPnd:", "ShdPnd:")):
                    mask = int(line.split()[1], 16)
                    pending |= {number for number in range(1, 65) if mask >> (number - 1) & 1}
    except (OSError, ValueError):
        pass
    return pending


class SignalRelay:
    """Passes SIGINT and SIGTERM that reach this job on to the child, once each."""

    def __init__(self):
        self.child = None
        self.received = None  # the first stop signal this job got
        self.waiting = []  # signals received before the child existed
        for number in (signal.SIGINT, signal.SIGTERM):
            signal.signal(number, self.on_signal)

    def on_signal(self, number, _frame):
        if self.received is None:
            self.received = number
        if self.child is None:
            self.waiting.append(number)
        else:
            self.pass_on(number)

    def started(self, child):
        self.child = child
        for number in self.waiting:
            self.pass_on(number)
        self.waiting = []

    def pass_on(self, number):
        child = self.child
        if child.poll() is not None:
            return
        # cdi catches the signal while its run goes and lets go of it when it has had
        # it once; wait a moment to see whether it had this one already.
        catching = caught_signals(child.pid)
        if catching is not None and number in catching:
            deadline = time.monotonic() + OWN_DELIVERY_SECONDS
            while time.monotonic() < deadline and child.poll() is None:
                now_catching = caught_signals(child.pid)
                if number in pending_signals(child.pid) or (
                        now_catching is not None and number not in now_catching):
                    return
                time.sleep(0.02)
        if child.poll() is None:
            child.send_signal(number)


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
            relay.started(child)
            # Signals interrupt the wait only to be passed on; the job waits for cdi.
            exit_status = child.wait()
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

#!/usr/bin/python3
"""Runs 'cdi process --nifti' on one session and records how it went.

Usage: process_session.py CDI PARAMETER_FILE THREADS STATUS_JSON

The run's log goes to cdi.log and its warnings to cdi.err in the session folder.
The status file is written whatever the run's exit status, so that one broken
session does not stop the others; the summary reads it.
"""
import json
import os
import subprocess
import sys
import time

cdi, parameters, threads, status_file = sys.argv[1:5]
folder = os.path.dirname(os.path.abspath(parameters))
environment = dict(os.environ, CDI_THREADS=str(threads))
start = time.monotonic()
with open(os.path.join(folder, "cdi.log"), "w") as log, \
        open(os.path.join(folder, "cdi.err"), "w") as err:
    try:
        exit_status = subprocess.run([cdi, "process", os.path.abspath(parameters), "--nifti"],
                                     stdout=log, stderr=err, env=environment).returncode
    except OSError as error:
        err.write(f"cannot run {cdi}: {error}\n")
        exit_status = 127
seconds = time.monotonic() - start
temporary = status_file + ".tmp"
with open(temporary, "w") as out:
    json.dump({"parameterFile": os.path.basename(parameters), "exitStatus": exit_status,
               "seconds": round(seconds, 3), "threads": int(threads)}, out, indent=2)
    out.write("\n")
os.replace(temporary, status_file)

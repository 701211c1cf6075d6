#!/usr/bin/python3
"""Collects one row per session into a CSV file.

Usage: summarize.py SESSIONS_FOLDER SUMMARY_CSV STATUS_NAME SESSION...

Columns: session, status, seconds, jz_voxels, jz_mean, jz_rms, jz_max_abs. The Jz
figures are taken over the voxels inside both masks (bmaskBx.dat and bmaskBy.dat
equal to 1), in the unit of Jz (A/m^2 with the field of view in metres).
"""
import csv
import json
import os
import sys

import numpy

import cdi_sessions

COLUMNS = ["session", "status", "seconds", "jz_voxels", "jz_mean", "jz_rms", "jz_max_abs"]


def read_volume(path, shape):
    nx, ny, nz = shape
    values = numpy.fromfile(path, dtype="<f8")
    if values.size != nx * ny * nz:
        raise ValueError(f"{os.path.basename(path)} holds {values.size} values, "
                         f"not {nx * ny * nz}")
    return values


def row(folder, name, status_name):
    entry = dict.fromkeys(COLUMNS, "")
    entry["session"] = name
    problem = cdi_sessions.problem(folder)
    if problem:
        entry["status"] = problem
        return entry
    try:
        with open(os.path.join(folder, status_name)) as handle:
            status = json.load(handle)
        entry["seconds"] = status["seconds"]
        with open(os.path.join(folder, "run.json")) as handle:
            record = json.load(handle)
    except (OSError, ValueError, KeyError) as error:
        entry["status"] = f"failed: no record of the run ({error})"
        return entry
    if record.get("status") != "completed":
        errors = record.get("errors") or [f"exit status {status.get('exitStatus')}"]
        entry["status"] = "stopped: " + errors[0]
        return entry
    try:
        p = record["parameters"]
        shape = (int(p["B_Nx"]), int(p["B_Ny"]), int(p["B_Nz"]))
        jz = read_volume(os.path.join(folder, "Jz.dat"), shape)
        inside = (read_volume(os.path.join(folder, "bmaskBx.dat"), shape) == 1.0) & \
                 (read_volume(os.path.join(folder, "bmaskBy.dat"), shape) == 1.0)
    except (OSError, ValueError, KeyError) as error:
        entry["status"] = f"failed: cannot read the results ({error})"
        return entry
    values = jz[inside]
    entry["status"] = "completed"
    entry["jz_voxels"] = int(values.size)
    if values.size:
        entry["jz_mean"] = repr(float(values.mean()))
        entry["jz_rms"] = repr(float(numpy.sqrt(numpy.mean(values * values))))
        entry["jz_max_abs"] = repr(float(numpy.abs(values).max()))
    return entry


def main():
    sessions, summary, status_name = sys.argv[1:4]
    rows = [row(os.path.join(sessions, name), name, status_name) for name in sys.argv[4:]]
    temporary = summary + ".tmp"
    with open(temporary, "w", newline="") as out:
        writer = csv.DictWriter(out, fieldnames=COLUMNS, lineterminator="\n")
        writer.writeheader()
        writer.writerows(rows)
    os.replace(temporary, summary)


main()

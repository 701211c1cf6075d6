#!/usr/bin/python3
"""Collects one row per session into a CSV file.

Usage: summarize.py SESSIONS_FOLDER SUMMARY_CSV STATUS_NAME SESSION...

Columns: session, status, seconds, jz_voxels, jz_mean, jz_rms, jz_max_abs. The Jz
figures are taken over the voxels inside both masks (bmaskBx.dat and bmaskBy.dat
equal to 1), in the unit of Jz (A/m^2 with the field of view in metres).

The sessions folder also gets one dataset_description.json, so that BIDS tools take
the whole batch as one derivative dataset (each session's folder has its own, from
its run). One that this program did not write stays as it is.
"""
import csv
import json
import os
import sys

import numpy

import cdi_sessions

DESCRIPTION = "dataset_description.json"
BIDS_VERSION = "1.9.0"  # as the runs' own descriptions
COLUMNS = ["session", "status", "seconds", "jz_voxels", "jz_mean", "jz_rms", "jz_max_abs"]


def read_volume(path, shape):
    nx, ny, nz = shape
    values = numpy.fromfile(path, dtype="<f8")
    if values.size != nx * ny * nz:
        raise ValueError(f"{os.path.basename(path)} holds {values.size} values, "
                         f"not {nx * ny * nz}")
    return values


def unfinished(folder):
    """What is known of a session whose job did not finish (killed, interrupted, out of
    memory or time): what its run.json says, when there is one."""
    try:
        with open(os.path.join(folder, "run.json")) as handle:
            record = json.load(handle)
        said = str(record["status"])
        if said != "completed" and record.get("errors"):
            said += ": " + str(record["errors"][0])
        return f"run.json says {said}"
    except (OSError, ValueError, KeyError, TypeError, IndexError):
        return "no run.json"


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
    except (OSError, ValueError, KeyError):
        entry["status"] = f"failed: the job did not finish ({unfinished(folder)})"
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


def program_versions(folder, names):
    """The versions of cdi that made the sessions' results, from their run.json files."""
    versions = set()
    for name in names:
        try:
            with open(os.path.join(folder, name, "run.json")) as handle:
                program = json.load(handle).get("program", {})
            if program.get("name") == "cdi" and program.get("version"):
                versions.add(str(program["version"]))
        except (OSError, ValueError, AttributeError):
            continue
    return sorted(versions)


def is_ours(path):
    try:
        with open(path) as handle:
            generated_by = json.load(handle).get("GeneratedBy")
        return generated_by[0]["Name"] == "cdi"
    except (OSError, ValueError, AttributeError, LookupError, TypeError):
        return False


def write_description(folder, names):
    path = os.path.join(folder, DESCRIPTION)
    if os.path.lexists(path) and not is_ours(path):
        return
    generated_by = [{"Name": "cdi", "Version": version}
                    for version in program_versions(folder, names)] or [{"Name": "cdi"}]
    for entry in generated_by:
        entry["Description"] = "MR current density imaging of each session, one run per " \
                               "session folder; summary.csv has a row per session"
    description = {
        "Name": f"Current density imaging results of {len(names)} "
                f"session{'' if len(names) == 1 else 's'}",
        "BIDSVersion": BIDS_VERSION,
        "DatasetType": "derivative",
        "GeneratedBy": generated_by,
    }
    temporary = path + ".tmp"
    with open(temporary, "w") as out:
        json.dump(description, out, indent=2)
        out.write("\n")
    os.replace(temporary, path)


def main():
    sessions, summary, status_name = sys.argv[1:4]
    rows = [row(os.path.join(sessions, name), name, status_name) for name in sys.argv[4:]]
    temporary = summary + ".tmp"
    with open(temporary, "w", newline="") as out:
        writer = csv.DictWriter(out, fieldnames=COLUMNS, lineterminator="\n")
        writer.writeheader()
        writer.writerows(rows)
    os.replace(temporary, summary)
    try:
        write_description(sessions, sys.argv[4:])
    except OSError as error:
        print(f"summarize.py: cannot write {DESCRIPTION}: {error}", file=sys.stderr)


if __name__ == "__main__":
    main()

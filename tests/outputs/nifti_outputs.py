#!/usr/bin/python3
"""NIfTI files, sidecars and run.json of phantom runs, as other tools read them (nibabel).

Usage: nifti_outputs.py CDI_EXE
"""
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import nibabel
import numpy

CDI = sys.argv[1]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message)


def run(*arguments, expect=0):
    result = subprocess.run([CDI, *arguments], capture_output=True, text=True)
    check(result.returncode == expect,
          f"cdi {' '.join(arguments)} exited {result.returncode}, not {expect}:\n"
          f"{result.stdout[-2000:]}{result.stderr[-2000:]}")
    return result


def read_dat(path, shape):
    # .dat: little-endian doubles, x fastest; nibabel's arrays are indexed [x, y, z].
    nx, ny, nz = shape
    return numpy.fromfile(path, dtype="<f8").reshape((nz, ny, nx)).transpose(2, 1, 0)


def parameters(folder):
    values = {}
    with open(os.path.join(folder, "phantom.cdi")) as cdi:
        for line in cdi:
            words = line.split()
            if len(words) >= 2 and not words[0].startswith("#"):
                values[words[0]] = words[1]
    return values


# A BIDS URI of a file in the same dataset: "bids::" and a path relative to its top.
BIDS_URI = re.compile(r"^bids::(?!/)(?!\.\./)\S+$")


def check_sidecar(folder, stem, sidecar):
    """BIDS keys where BIDS has them; this program's name and version are in the
    folder's dataset_description.json, not in the scanner's SoftwareVersions."""
    sources = sidecar.get("Sources", [])
    check(sources[:2] == [f"bids::{stem}.dat", "bids::phantom.cdi"]
          and {"bids::phantomBx.raw", "bids::phantomBy.raw"} <= set(sources),
          f"{stem}.json Sources: {sources}")
    for source in sources:
        check(BIDS_URI.match(source) and os.path.isfile(os.path.join(folder, source[6:])),
              f"{stem}.json: {source} is no BIDS URI of a file in the folder")
    check(bool(sidecar.get("Description")) and bool(sidecar.get("Units")),
          f"{stem}.json has no description or unit")
    for key in ("SoftwareVersions", "SoftwareName", "Quantity", "SourceFile", "ParameterFile"):
        check(key not in sidecar, f"{stem}.json still has {key}")


def check_description(folder):
    with open(os.path.join(folder, "dataset_description.json")) as handle:
        description = json.load(handle)
    check(description.get("DatasetType") == "derivative" and description.get("Name")
          and re.match(r"^1\.\d+\.\d+$", description.get("BIDSVersion", "")),
          f"dataset_description.json: {description}")
    generated_by = description.get("GeneratedBy")
    check(isinstance(generated_by, list) and generated_by
          and generated_by[0].get("Name") == "cdi"
          and generated_by[0].get("Version", "").startswith("0."),
          f"dataset_description.json GeneratedBy: {generated_by}")


def check_folder(folder, mm_per_unit, jz_unit, extension=".nii.gz"):
    values = parameters(folder)
    shape = (int(values["B_Nx"]), int(values["B_Ny"]), int(values["B_Nz"]))
    fov, thickness = float(values["B_FOV"]), float(values["B_slice_thickness"])
    zooms = (fov / shape[0] * mm_per_unit, fov / shape[1] * mm_per_unit, thickness * mm_per_unit)
    outputs = [name for name in sorted(os.listdir(folder))
               if name.endswith(".dat") and not name.startswith("Jz_")]
    # k-space 8, magnitudes 4, phases 4, masks 2, field maps 2, Jz
    check(len(outputs) == 21, f"{folder}: {len(outputs)} .dat outputs, not 21")
    for dat in outputs:
        stem = dat[:-4]
        image = nibabel.load(os.path.join(folder, stem + extension))
        check(isinstance(image, nibabel.Nifti1Image), f"{stem}.nii.gz is no NIfTI-1 image")
        check(image.shape == shape, f"{stem}.nii.gz has shape {image.shape}, not {shape}")
        check(numpy.allclose(image.header.get_zooms(), zooms, rtol=1e-12),
              f"{stem}.nii.gz voxel sizes {image.header.get_zooms()}, not {zooms}")
        check(image.header.get_xyzt_units()[0] == "mm", f"{stem}.nii.gz units are not mm")
        check(image.get_data_dtype() == numpy.float64, f"{stem}.nii.gz is not float64")
        data = numpy.asanyarray(image.dataobj)
        check(numpy.array_equal(data, read_dat(os.path.join(folder, dat), shape)),
              f"{stem}.nii.gz values differ from {dat}")
        check(numpy.allclose(image.get_qform(), image.get_sform()),
              f"{stem}.nii.gz qform and sform differ")
        with open(os.path.join(folder, stem + ".json")) as handle:
            sidecar = json.load(handle)
        check_sidecar(folder, stem, sidecar)
    check_description(folder)
    with open(os.path.join(folder, "Jz.json")) as handle:
        check(json.load(handle)["Units"] == jz_unit, f"Jz.json unit is not {jz_unit}")
    with open(os.path.join(folder, "phasBxc1.json")) as handle:
        check(json.load(handle)["Units"] == "rad", "phasBxc1.json unit is not rad")
    for field in ("fieldBx", "fieldBy"):
        with open(os.path.join(folder, field + ".json")) as handle:
            check(json.load(handle)["Units"] == "T", f"{field}.json unit is not T")


work = tempfile.mkdtemp()
try:
    # A run with --nifti: every .dat output has its NIfTI copy and sidecar.
    folder = os.path.join(work, "run")
    run("phantom", folder, "--size", "64x32x3", "--level", "m")
    plain = run("process", os.path.join(folder, "phantom.cdi"))
    with open(os.path.join(folder, "run.json")) as handle:
        record = json.load(handle)
    nifti = run("process", os.path.join(folder, "phantom.cdi"), "--nifti")
    check(nifti.stdout == plain.stdout, "--nifti changed the run's log")
    check_folder(folder, 1000.0, "A/m^2")

    # --nifti=nii: the same images uncompressed, byte for byte the decompressed copies.
    uncompressed = run("process", os.path.join(folder, "phantom.cdi"), "--nifti=nii")
    check(uncompressed.stdout == plain.stdout, "--nifti=nii changed the run's log")
    check_folder(folder, 1000.0, "A/m^2", ".nii")
    for name in ("Jz", "kspcBxr1", "magByc2"):
        with gzip.open(os.path.join(folder, name + ".nii.gz")) as packed, \
                open(os.path.join(folder, name + ".nii"), "rb") as unpacked:
            check(packed.read() == unpacked.read(), f"{name}.nii differs from {name}.nii.gz")

    # cdi render takes the sizes from a NIfTI header and draws what the .dat gives.
    pictures = []
    for volume, size in (("Jz.nii.gz", []), ("Jz.dat", ["--size", "64", "32", "3"])):
        picture = os.path.join(work, volume + ".png")
        run("render", os.path.join(folder, volume), *size, "--zero-level", "--montage", "-o",
            picture)
        with open(picture, "rb") as handle:
            pictures.append(handle.read())
    check(pictures[0] == pictures[1], "render draws Jz.nii.gz unlike Jz.dat")
    run("render", os.path.join(folder, "Jz.nii.gz"), "--size", "64", "64", "3", "-o",
        os.path.join(work, "x.png"), expect=1)

    # run.json: what ran, on what, with what result.
    check(record["status"] == "completed" and record["errors"] == [], "run.json: not completed")
    check(record["program"]["version"].startswith("0."), "run.json: no program version")
    check(record["start"].endswith("Z") and record["start"] <= record["end"],
          "run.json: start and end are no UTC times in order")
    check(record["parameterFile"]["name"] == "phantom.cdi", "run.json: parameter file")
    check(record["parameters"]["B_Nx"] == 64 and record["parameters"]["B_Ny"] == 32,
          "run.json: parameters not as read")
    digests = {entry["name"]: entry["sha256"] for entry in record["inputs"]}
    for raw in ("phantomBx.raw", "phantomBy.raw"):
        out = subprocess.run(["sha256sum", os.path.join(folder, raw)], capture_output=True,
                             text=True).stdout.split()[0]
        check(digests.get(raw) == out, f"run.json: SHA-256 of {raw}")
    check(record["outputs"][-1] == "Jz.dat" and "magBxc1.vtk" in record["outputs"],
          "run.json: outputs")
    check(set(record["stageSeconds"]) >= {"acquisition", "reconstruction", "currentDensity"},
          "run.json: stage times")

    # A marker voxel near the top left of the first slice: a viewer shows row 0 at
    # the top and column 0 at the left, so it lies left of and above the centre.
    nx, ny, nz = 64, 32, 3
    marker = numpy.zeros((nz, ny, nx))
    marker[0, 2, 5] = 7.0
    marker.astype("<f8").tofile(os.path.join(folder, "Jz.dat"))
    run("export", os.path.join(folder, "phantom.cdi"), "--length-unit", "mm")
    image = nibabel.load(os.path.join(folder, "Jz.nii.gz"))
    data = numpy.asanyarray(image.dataobj)
    check(tuple(numpy.argwhere(data == 7.0)[0]) == (5, 2, 0), "marker voxel moved")
    x, y, z, _ = image.affine @ numpy.array([5, 2, 0, 1])
    cx, cy, cz, _ = image.affine @ numpy.array([(nx - 1) / 2, (ny - 1) / 2, (nz - 1) / 2, 1])
    # The header holds the transform in single precision.
    tolerance = 1e-5 * min(image.header.get_zooms())
    check(abs(cx) < tolerance and abs(cy) < tolerance and abs(cz) < tolerance,
          f"the middle of the field of view is at {cx, cy, cz}, not the origin")
    check(x < 0 and y > 0 and z < 0, f"marker at {x, y, z}: not left, top, first slice")
    check(nibabel.aff2axcodes(image.affine) == ("R", "P", "S"),
          f"axes {nibabel.aff2axcodes(image.affine)}")
    check_folder(folder, 1.0, "A/(m*mm)")

    # Export of a folder whose run stopped early names what is missing and fails.
    os.remove(os.path.join(folder, "Jz.dat"))
    result = run("export", os.path.join(folder, "phantom.cdi"), expect=1)
    check("Jz.dat" in result.stderr, "export does not name the missing Jz.dat")

    # A stopped run records its error lines.
    broken = os.path.join(work, "broken")
    run("phantom", broken, "--size", "64x64x2")
    with open(os.path.join(broken, "phantomBy.raw"), "r+b") as raw:
        raw.truncate(1000)
    run("process", os.path.join(broken, "phantom.cdi"), "--nifti", expect=1)
    with open(os.path.join(broken, "run.json")) as handle:
        record = json.load(handle)
    check(record["status"] == "stopped", "run.json of a stopped run says " + record["status"])
    check(any("phantomBy.raw" in error for error in record["errors"]),
          f"run.json errors: {record['errors']}")
    check(not os.path.exists(os.path.join(broken, "Jz.nii.gz")), "a stopped run wrote NIfTI")

    # A NIfTI file that cannot be written stops the run like any other failed write,
    # and the run's record says so.
    blocked = os.path.join(work, "blocked")
    run("phantom", blocked, "--size", "64x64x2", "--level", "m")
    os.mkdir(os.path.join(blocked, "Jz.nii.gz"))
    result = run("process", os.path.join(blocked, "phantom.cdi"), "--nifti", expect=1)
    check(result.stdout.endswith("ERROR: Cannot write the file Jz.nii.gz: Is a directory."
                                 "\nProcess stopped.\n"), "blocked NIfTI: " + result.stdout[-300:])
    with open(os.path.join(blocked, "run.json")) as handle:
        record = json.load(handle)
    check(record["status"] == "stopped" and "Jz.nii.gz" in record["errors"][-1],
          f"run.json of the blocked run: {record['status']} {record['errors']}")
finally:
    shutil.rmtree(work)

if failures:
    sys.exit(1)
print("NIfTI files, sidecars and run.json read back as written.")

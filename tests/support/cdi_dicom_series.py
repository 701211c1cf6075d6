#!/usr/bin/python3
"""Writes a magnitude and a phase volume as two DICOM series, as a scanner stores them,
and converts each with dcm2niix into NAME.nii.gz with its BIDS sidecar NAME.json.

The phase is stored in 12 bits, 0..4095, with RescaleSlope 2 and RescaleIntercept -4096:
the values -4096..4094 span one turn of 2 pi, as Siemens scanners write phase images.
The magnitude is stored in 12 bits as well, scaled to its largest value.

Usage: cdi_dicom_series.py NX NY NZ DX DY DZ MAG.dat PHASE.dat OUTDIR MAGNAME PHASENAME
                           [MAG.dat PHASE.dat MAGNAME PHASENAME]...
(volumes of float64 values, x fastest; voxel sizes in mm; phase in radians). Each further
group of four writes another pair of the same sizes into OUTDIR, in the same study. The series
are axial, rows running to the patient's back (DICOM's +y), so row 0 of a slice is row 0
of the volume.
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

import numpy
import pydicom
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

MR_IMAGE_STORAGE = "1.2.840.10008.5.1.4.1.1.4"
LEVELS = 4096  # 12 bits


def stored_phase(phase):
    """Radians to the stored 12-bit values s, with 2 s - 4096 = phase 8192 / (2 pi)."""
    s = numpy.rint((phase + numpy.pi) / (2.0 * numpy.pi) * LEVELS).astype(numpy.int64)
    return numpy.mod(s, LEVELS).astype(numpy.uint16)


def write_series(folder, volume, spacing, kind, series_number, study_uid, frame_uid):
    nz, ny, nx = volume.shape
    dx, dy, dz = spacing
    series_uid = generate_uid()
    if kind == "P":
        stored = stored_phase(volume)
        slope, intercept = 2.0, -4096.0
        description = "cdi phase"
    else:
        largest = float(volume.max()) if volume.size else 0.0
        slope = largest / (LEVELS - 1) if largest > 0.0 else 1.0
        intercept = 0.0
        stored = numpy.clip(numpy.rint(volume / slope), 0, LEVELS - 1).astype(numpy.uint16)
        description = "cdi magnitude"
    now = datetime.datetime(2024, 1, 1, 12, 0, 0)
    for z in range(nz):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = MR_IMAGE_STORAGE
        meta.MediaStorageSOPInstanceUID = generate_uid()
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        name = os.path.join(folder, "%04d.dcm" % (z + 1))
        ds = FileDataset(name, {}, file_meta=meta, preamble=b"\0" * 128)
        ds.is_little_endian = True
        ds.is_implicit_VR = False
        ds.SOPClassUID = MR_IMAGE_STORAGE
        ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
        ds.Modality = "MR"
        ds.Manufacturer = "CDI test"
        ds.PatientName = "Phantom"
        ds.PatientID = "phantom"
        ds.StudyInstanceUID = study_uid
        ds.SeriesInstanceUID = series_uid
        ds.FrameOfReferenceUID = frame_uid
        ds.StudyDate = ds.SeriesDate = ds.AcquisitionDate = now.strftime("%Y%m%d")
        ds.StudyTime = ds.SeriesTime = ds.AcquisitionTime = now.strftime("%H%M%S")
        ds.SeriesNumber = series_number
        ds.SeriesDescription = description
        ds.ProtocolName = "cdi"
        ds.InstanceNumber = z + 1
        ds.AcquisitionNumber = 1
        ds.ImageType = ["ORIGINAL", "PRIMARY", kind, "ND"]
        ds.ScanningSequence = "GR"
        ds.SequenceVariant = "NONE"
        ds.MRAcquisitionType = "2D"
        ds.EchoTime = 10.0
        ds.RepetitionTime = 100.0
        ds.MagneticFieldStrength = 3.0
        ds.InPlanePhaseEncodingDirection = "COL"
        ds.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
        ds.ImagePositionPatient = [-(nx - 1) / 2.0 * dx, -(ny - 1) / 2.0 * dy, z * dz]
        ds.SliceLocation = z * dz
        ds.PixelSpacing = [dy, dx]  # between rows, between columns
        ds.SliceThickness = dz
        ds.SpacingBetweenSlices = dz
        ds.Rows = ny
        ds.Columns = nx
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.BitsAllocated = 16
        ds.BitsStored = 12
        ds.HighBit = 11
        ds.PixelRepresentation = 0
        ds.RescaleSlope = "%.10g" % slope
        ds.RescaleIntercept = "%.10g" % intercept
        ds.RescaleType = "US"
        ds.PixelData = numpy.ascontiguousarray(stored[z]).tobytes()
        ds.save_as(name, write_like_original=False)


def convert(dicom_folder, output_folder, name):
    """dcm2niix into a scratch folder, then its one image and sidecar as NAME.*"""
    scratch = tempfile.mkdtemp(dir=output_folder)
    try:
        result = subprocess.run(
            ["dcm2niix", "-b", "y", "-z", "y", "-f", name, "-o", scratch, dicom_folder],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        images = [f for f in os.listdir(scratch) if f.endswith(".nii.gz")]
        sidecars = [f for f in os.listdir(scratch) if f.endswith(".json")]
        if result.returncode != 0 or len(images) != 1 or len(sidecars) != 1:
            sys.exit("dcm2niix did not make one image of %s: %s" % (name, result.stdout))
        shutil.move(os.path.join(scratch, images[0]), os.path.join(output_folder, name + ".nii.gz"))
        shutil.move(os.path.join(scratch, sidecars[0]), os.path.join(output_folder, name + ".json"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main(argv):
    if len(argv) < 12 or (len(argv) - 12) % 4 != 0:
        sys.exit(__doc__)
    nx, ny, nz = (int(v) for v in argv[1:4])
    spacing = tuple(float(v) for v in argv[4:7])
    output = argv[9]
    # (MAG.dat, PHASE.dat, MAGNAME, PHASENAME) of each pair
    pairs = [(argv[7], argv[8], argv[10], argv[11])]
    pairs += [tuple(argv[i:i + 4]) for i in range(12, len(argv), 4)]
    os.makedirs(output, exist_ok=True)
    study, frame = generate_uid(), generate_uid()
    dicom = tempfile.mkdtemp(dir=output)
    try:
        number = 2
        for magnitude_file, phase_file, magnitude_name, phase_name in pairs:
            magnitude = numpy.fromfile(magnitude_file, dtype="<f8").reshape(nz, ny, nx)
            phase = numpy.fromfile(phase_file, dtype="<f8").reshape(nz, ny, nx)
            for volume, kind, name in [(magnitude, "M", magnitude_name),
                                       (phase, "P", phase_name)]:
                folder = os.path.join(dicom, name)
                os.makedirs(folder)
                write_series(folder, volume, spacing, kind, number, study, frame)
                convert(folder, output, name)
                number += 1
    finally:
        shutil.rmtree(dicom, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv)

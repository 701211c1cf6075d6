#!/usr/bin/python3
"""Draws the report of a phantom run in headless Chromium and checks what it drew.

Usage: report_chromium.py CDI_EXE

The page must load with every picture decoded and shown at its own shape, nothing
may stick out past the browser's default width, and the screenshot of the whole
page must show the pictures: not blank, Jz's reds and blues, the masks' yellow
outlines. The measuring is done on a copy of the page with a small script added;
the report itself has none. Needs Debian's chromium and ImageMagick (both
installed by tools/install-deps.sh --gui-tests).
"""
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy

EXPECTED = ["jz", "magBx", "magBy", "fieldBx", "fieldBy", "sigmaBx", "sigmaBy", "sigmaJz",
            "jzError"]
# Chromium as root, offline and quiet: no sandbox (it refuses root without), no GPU,
# nothing fetched in the background, no reliance on a container's small /dev/shm.
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                  "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                  "--disable-dev-shm-usage"]

MEASURE = """<script>
window.addEventListener("load", function () {
  var root = document.documentElement;
  var images = Array.prototype.map.call(document.images, function (image) {
    var box = image.getBoundingClientRect();
    var figure = image.closest("figure");
    return {id: figure ? figure.id : "", complete: image.complete,
            naturalWidth: image.naturalWidth, naturalHeight: image.naturalHeight,
            left: box.left, right: box.right, top: box.top + window.scrollY,
            width: box.width, height: box.height};
  });
  var wide = Array.prototype.filter.call(document.querySelectorAll("body *"), function (e) {
    return e.getBoundingClientRect().right > root.clientWidth + 0.5;
  }).map(function (e) { return e.tagName + (e.id ? "#" + e.id : ""); });
  var out = {clientWidth: root.clientWidth, scrollWidth: root.scrollWidth,
             scrollHeight: root.scrollHeight, images: images, wide: wide.slice(0, 10)};
  var pre = document.createElement("pre");
  pre.id = "cdi-measure";
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
});
</script>
"""

failures = []


def fail(message):
    failures.append(message)
    print("FAILED: " + message, file=sys.stderr)


def run(arguments, **options):
    return subprocess.run(arguments, check=True, capture_output=True, **options)


def chromium(browser, work, *arguments):
    # A fresh profile each time, so that nothing of an earlier run counts.
    profile = tempfile.mkdtemp(dir=work, prefix="profile-")
    done = subprocess.run([browser, *CHROMIUM_FLAGS, "--user-data-dir=" + profile, *arguments],
                          capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise SystemExit(f"FAILED: chromium exited with {done.returncode}: {done.stderr[-2000:]}")
    return done.stdout


def pixels(png):
    """The screenshot as a height x width x 3 array, through ImageMagick's PPM."""
    data = run(["convert", png, "-depth", "8", "ppm:-"]).stdout
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    width, height = int(header.group(1)), int(header.group(2))
    return numpy.frombuffer(data[header.end():], dtype=numpy.uint8).reshape(height, width, 3)


def main():
    cdi = os.path.abspath(sys.argv[1])
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        raise SystemExit("FAILED: chromium is missing: tools/install-deps.sh --gui-tests "
                         "installs it")
    if not shutil.which("convert"):
        raise SystemExit("FAILED: ImageMagick's convert is missing: tools/install-deps.sh "
                         "--gui-tests installs it")
    work = tempfile.mkdtemp(prefix="cdi-report-chromium-")
    try:
        folder = os.path.join(work, "run")
        run([cdi, "phantom", folder, "--size", "256x256x5", "--quiet"])
        run([cdi, "process", os.path.join(folder, "phantom.cdi"), "--noise-maps", "--report",
             "--quiet"])
        report = os.path.join(folder, "report.html")
        with open(report, encoding="utf-8") as handle:
            page = handle.read()
        if "<script" in page:
            fail("the report holds a script")

        # The page as the browser lays it out at its default width.
        measured = os.path.join(work, "measure.html")
        with open(measured, "w", encoding="utf-8") as handle:
            handle.write(page.replace("</body>", MEASURE + "</body>"))
        dom = chromium(browser, work, "--dump-dom", "file://" + measured)
        found = re.search(r'<pre id="cdi-measure">(.*?)</pre>', dom, re.S)
        if not found:
            raise SystemExit("FAILED: the page did not finish loading in chromium")
        layout = json.loads(html.unescape(found.group(1)))
        width = layout["clientWidth"]
        print(f"default width {width} px, page {layout['scrollWidth']} x "
              f"{layout['scrollHeight']} px, {len(layout['images'])} pictures")
        ids = [image["id"] for image in layout["images"]]
        if ids != EXPECTED:
            fail(f"pictures {ids}, expected {EXPECTED}")
        if layout["scrollWidth"] > width:
            fail(f"the page is {layout['scrollWidth']} px wide at a width of {width} px")
        if layout["wide"]:
            fail(f"cut off at the right: {layout['wide']}")
        for image in layout["images"]:
            name = image["id"]
            if not image["complete"] or image["naturalWidth"] == 0:
                fail(f"{name}: the picture did not decode")
                continue
            if image["left"] < 0 or image["right"] > width + 0.5:
                fail(f"{name}: from {image['left']} to {image['right']} px, past {width} px")
            shape = image["naturalWidth"] / image["naturalHeight"]
            shown = image["width"] / max(image["height"], 1)
            if abs(shown / shape - 1) > 0.02:
                fail(f"{name}: shown {image['width']} x {image['height']} px, which is not "
                     f"the shape of its {image['naturalWidth']} x {image['naturalHeight']}")

        # The whole page drawn at that width: the pictures are really there.
        shot = os.path.join(work, "report.png")
        chromium(browser, work, f"--window-size={width},{layout['scrollHeight']}",
                 "--screenshot=" + shot, "file://" + report)
        image = pixels(shot)
        print(f"screenshot {image.shape[1]} x {image.shape[0]} px")
        if image.shape[1] != width:
            fail(f"the screenshot is {image.shape[1]} px wide, not {width}")
        white = numpy.all(image >= 250, axis=2)
        if white.mean() > 0.9:
            fail(f"the page is {100 * white.mean():.0f} % white")
        inked = numpy.nonzero(~white.all(axis=0))[0]
        if len(inked) and inked[-1] >= image.shape[1] - 2:
            fail("something is drawn up to the page's right edge")
        red, green, blue = (image[..., c].astype(int) for c in range(3))
        for picture in layout["images"]:
            top, left = int(picture["top"]) + 1, int(picture["left"]) + 1
            bottom = min(int(picture["top"] + picture["height"]) - 1, image.shape[0])
            right = min(int(picture["right"]) - 1, image.shape[1])
            area = (slice(top, bottom), slice(left, right))
            colours = len(numpy.unique(image[area].reshape(-1, 3), axis=0))
            if colours < 16:
                fail(f"{picture['id']}: {colours} colours where it should be drawn")
            checks = {"jz": ("red", (red > 200) & (green < 90) & (blue < 90)),
                      "fieldBx": ("blue", (blue > 200) & (red < 140) & (green < 140)),
                      "magBx": ("yellow outline", (red > 200) & (green > 150) & (blue < 90))}
            if picture["id"] in checks:
                what, mask = checks[picture["id"]]
                if mask[area].sum() < 20:
                    fail(f"{picture['id']}: no {what} in the picture as drawn")
        print("the screenshot: " + shot if failures else "report drawn as expected")
    finally:
        if failures:
            print(f"work folder kept: {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failures else 0)


main()

#!/usr/bin/env bash
# Makes the README's pictures of a run's report and of a figure from cdi render:
# docs/report.png, the top of the report of a processed 256 x 256 x 16 phantom
# (the demo's run, with the noise maps) as headless Chromium draws it at its
# default width; docs/render-figure.png, a 128 x 128 x 4 phantom's Jz as a montage
# with colour bar, title and slice labels.
# Needs a build (build/cdi), chromium and ImageMagick.
# Usage: tools/report-pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build/cdi phantom "$work/demo" --size 256x256x16 --noise 0.01 -q
build/cdi process "$work/demo/phantom.cdi" --noise-maps --report -q
# The browser's default width is 780 pixels; the first 1100 show the run at a glance
# and Jz.
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --hide-scrollbars --user-data-dir="$work/profile" --window-size=780,1100 \
  --screenshot="$work/report.png" "file://$work/demo/report.html" 2>/dev/null
convert "$work/report.png" -colors 192 -define png:compression-level=9 docs/report.png

build/cdi phantom "$work/small" --size 128x128x4 --noise 0.01 -q
build/cdi process "$work/small/phantom.cdi" -q
build/cdi render "$work/small/Jz.dat" --size 128x128x4 --zero-level --montage --colour-bar \
  --slice-labels --title "Jz of a 128 × 128 × 4 phantom" -q -o "$work/figure.png"
convert "$work/figure.png" -colors 192 -define png:compression-level=9 docs/render-figure.png
ls -l docs/report.png docs/render-figure.png

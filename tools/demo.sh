#!/usr/bin/env bash
# The main job: builds the command line and the desktop program (only those), writes a
# phantom dataset with a known current density into build/demo, processes it, reports
# the accuracy of Jz against the truth and writes the run's report and a figure of Jz.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
# A new build folder is made for Ninja (one made earlier keeps its generator). Only the
# two programs are built; the tests are built by tools/test.sh.
if command -v ninja >/dev/null; then
  export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target cdi cdi-gui
echo
echo "Built: build/cdi (command line) and build/cdi-gui (desktop program)."
echo

demo=build/demo
rm -rf "$demo"
build/cdi phantom "$demo" --size 256x256x16 --noise 0.01 --level a
if [ -f resources/rurereved.ive ]; then
  cp resources/rurereved.ive "$demo"/
fi
echo
status=0
build/cdi process "$demo/phantom.cdi" --nifti --report || status=$?
echo
build/cdi phantom --compare "$demo"
echo
if [ "$status" -eq 0 ]; then
  build/cdi render "$demo/Jz.dat" --size 256x256x16 --zero-level --montage --colour-bar \
    --slice-labels --title "Jz of the 256 × 256 × 16 phantom" -o "$demo/Jz.png"
  echo "Jz of every slice (zero-level mapping: blue negative, white zero, red positive), with"
  echo "its colour bar in A/m²: $demo/Jz.png"
fi
if [ "$status" -eq 0 ]; then
  echo "NIfTI copies of every .dat output, for other MRI tools: $demo/*.nii.gz (Jz: $demo/Jz.nii.gz),"
  echo "each with a JSON sidecar of its quantity and unit; the record of the run: $demo/run.json"
fi
echo "The run's report, to read in a browser: $demo/report.html"
echo "The outputs are in $demo; open them with build/cdi-gui (File, Open: $demo/phantom.cdi),"
echo "and view them with its Process, Viewer command."
exit $status

#!/usr/bin/env bash
# The main job: builds the command line and the desktop program, writes a phantom
# dataset with a known current density into build/demo, processes it and reports
# the accuracy of Jz against the truth.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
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
build/cdi process "$demo/phantom.cdi" || status=$?
echo
build/cdi phantom --compare "$demo"
echo
echo "The outputs are in $demo; open them with build/cdi-gui (File, Open: $demo/phantom.cdi)."
exit $status

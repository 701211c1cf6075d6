#!/usr/bin/env bash
# The main job: builds the command line and the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
echo
echo "Built: build/cdi (command line) and build/cdi-gui (desktop program)."

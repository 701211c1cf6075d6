#!/usr/bin/env bash
# Builds everything twice (normal, and with AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test, the GUI tests under a virtual X display; then a third, small build
# with ThreadSanitizer that runs only the tests of the code that runs on several threads.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --tests --gui-tests --cluster

# Sources are formatted as .clang-format says before anything is built.
tools/check-format.sh

jobs=$(nproc 2>/dev/null || echo 2)
# New build folders are made for Ninja, which keeps every core busy across targets
# (folders made earlier keep their generator).
if command -v ninja >/dev/null; then
  export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCDI_WERROR=ON -DCDI_BUILD_TESTS=ON >/dev/null
cmake --build build -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCDI_SANITIZE=ON -DCDI_WERROR=ON \
  -DCDI_BUILD_TESTS=ON >/dev/null
cmake --build build-asan -j "$jobs"

# ThreadSanitizer: no GUI, only the test program and the command line.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCDI_TSAN=ON -DCDI_WERROR=ON \
  -DCDI_BUILD_GUI=OFF -DCDI_BUILD_TESTS=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target cdi_tests cdi

export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
# Two tests share the two cores: OpenMP's threads sleep at their barriers instead of
# spinning there, which took up to three quarters of a threaded test's CPU time.
export OMP_WAIT_POLICY=passive
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
echo "== Tests (normal build) =="
timeout 1800 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir build -j "$jobs" --output-on-failure || status=1
echo "== Tests (AddressSanitizer + UndefinedBehaviorSanitizer build) =="
timeout 2400 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure || status=1
echo "== Threaded kernels and outputs (ThreadSanitizer build) =="
TSAN_OPTIONS=halt_on_error=1 timeout 900 ctest --test-dir build-tsan -j "$jobs" --output-on-failure \
  -R '^(cdiThreads|cdiFFT|cdiUnwrap|cdiDerivative|cdiOutputQueue|cdiCoilCombine)\.|^cdiScalarDataset\.TurnsAndShifts|^golden_outputs$' || status=1
# A short fuzzing run of every target, only when asked: CDI_FUZZ_SECONDS=60 bash tools/test.sh
if [ -n "${CDI_FUZZ_SECONDS:-}" ]; then
  echo "== Fuzzing, ${CDI_FUZZ_SECONDS} s per target =="
  tools/fuzz.sh "$CDI_FUZZ_SECONDS" || status=1
fi
exit $status

#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and runs each for a while.
# Usage: tools/fuzz.sh [SECONDS] [TARGET ...]
#   SECONDS  how long each target runs (default 60)
#   TARGET   parameter_file raw_reader ismrmrd_reader volume_reader pipeline viewer_load
#            (default: all)
# Targets run side by side, as many as there are cores. New inputs collect in
# build-fuzz/corpus/TARGET; a crash, leak, hang or sanitizer report stops a target,
# leaves its input in build-fuzz/findings/TARGET and makes this script fail.
# Keep such an input as a regression in fuzz/regressions/TARGET once it is fixed.
# To keep what a long run reached, merge its corpus into the committed one:
#   build-fuzz/cdi_fuzz_TARGET -merge=1 "$PWD/fuzz/grown/TARGET" "$PWD/build-fuzz/corpus/TARGET"
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(parameter_file raw_reader ismrmrd_reader volume_reader pipeline viewer_load)
fi

tools/install-deps.sh --fuzz
compiler=clang++-14
command -v "$compiler" >/dev/null || compiler=clang++

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCDI_FUZZ=ON -DCDI_BUILD_GUI=OFF -DCDI_BUILD_TESTS=OFF -DCDI_WERROR=ON >/dev/null
cmake --build build-fuzz --target fuzz -j "$jobs"

run_target() {
  local target=$1 seconds=$2
  # Absolute paths: a target may change its working folder.
  local root
  root=$(pwd)
  local corpus=$root/build-fuzz/corpus/$target findings=$root/build-fuzz/findings/$target
  mkdir -p "$corpus" "$findings" build-fuzz/logs
  local inputs=("$corpus" "$root/fuzz/corpus/$target")
  for kept in grown regressions; do
    if [ -d "fuzz/$kept/$target" ]; then inputs+=("$root/fuzz/$kept/$target"); fi
  done
  local options=()
  case "$target" in
    parameter_file|pipeline) options+=("-dict=$root/build-fuzz/parameter_keys.dict") ;;
  esac
  if build-fuzz/cdi_fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/" "${options[@]}" "${inputs[@]}" \
       >"build-fuzz/logs/$target.log" 2>&1; then
    local execs cov
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/logs/$target.log" | grep -o '[0-9]*$' || true)
    cov=$(grep -o 'cov: [0-9]*' "build-fuzz/logs/$target.log" | tail -1 | grep -o '[0-9]*' || true)
    echo "fuzz $target: ${seconds} s, ${execs:-?} runs, coverage ${cov:-?} edges, no finding"
  else
    echo "fuzz $target: FINDING, see build-fuzz/logs/$target.log and $findings/"
    grep -E 'ERROR|SUMMARY|property failed' "build-fuzz/logs/$target.log" | head -5 || true
    return 1
  fi
}
export -f run_target

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c "run_target {} $seconds"

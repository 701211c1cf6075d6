#!/usr/bin/env bash
# Processes a table of phantoms and compares the SHA-256 of every file they hold
# afterwards (raw inputs, every output, the run's log) with the hashes recorded in
# outputs.sha256, so that a change to the code cannot change a byte of any result.
# The runs write NIfTI copies too; those are hashed by their decompressed bytes
# (header and values), since gzip's own bytes may change with the compressor.
#   outputs.sh CDI_EXE            check (each case once per thread count in CDI_GOLDEN_THREADS)
#   outputs.sh CDI_EXE --record   write outputs.sha256 anew from this program
set -euo pipefail
cdi=$1
mode=${2:-check}
here=$(cd "$(dirname "$0")" && pwd)
expected="$here/outputs.sha256"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | phantom options
cases=(
  "default|--size 128x128x4"
  "layout|--size 64x64x4 --byte-swap --interleaved --alternate --platform 11.x"
  "bz|--size 64x64x4 --dimensions 3 --noise 0"
  "unwrap1d|--size 128x64x4 --unwrap 1"
  "translate|--size 64x64x5 --translate-bx 3,-2,1 --translate-by -1.6,2.5,0 --noise 0.02 --seed 7"
)

# folder -> "hash  case/file" lines. run.json holds the run's times and the sidecars
# the program's version, so they are left out (the NIfTI tests read them).
hashes() {
  (
    cd "$1/.."
    find "$(basename "$1")" -type f ! -name '*.json' ! -name '*.nii.gz' | LC_ALL=C sort |
      xargs sha256sum
    find "$(basename "$1")" -type f -name '*.nii.gz' | LC_ALL=C sort | while read -r file; do
      echo "$(gzip -dc "$file" | sha256sum | cut -d' ' -f1)  $file (decompressed)"
    done
  )
}

run_all() { # destination listing
  : >"$1"
  for entry in "${cases[@]}"; do
    name=${entry%%|*}
    options=${entry#*|}
    rm -rf "${work:?}/$name"
    # shellcheck disable=SC2086
    "$cdi" phantom "$work/$name" $options --level a >/dev/null
    "$cdi" process --nifti "$work/$name/phantom.cdi" >"$work/$name/log.txt" 2>&1 || true
    hashes "$work/$name" >>"$1"
  done
}

if [ "$mode" = "--record" ]; then
  run_all "$expected"
  echo "Recorded $(wc -l <"$expected") hashes in $expected"
  exit 0
fi

status=0
for threads in ${CDI_GOLDEN_THREADS:-1}; do
  export CDI_THREADS=$threads
  run_all "$work/actual"
  if ! diff -u "$expected" "$work/actual"; then
    echo "FAILED: outputs differ from the recorded hashes with CDI_THREADS=$threads" >&2
    status=1
  else
    echo "All $(wc -l <"$expected") files match the recorded hashes with CDI_THREADS=$threads."
  fi
done
exit $status

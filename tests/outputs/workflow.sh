#!/usr/bin/env bash
# Runs workflow/Snakefile for real on three small phantom sessions, one of them
# broken (a raw file cut short), and checks summary.csv, summary.html and the
# sessions' outputs and reports.
#   workflow.sh CDI_EXE
set -euo pipefail
cdi=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
snakefile="$here/../../workflow/Snakefile"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! command -v snakemake >/dev/null; then
  echo "snakemake is missing: tools/install-deps.sh --tests installs it" >&2
  exit 1
fi

sessions="$work/sessions"
mkdir -p "$sessions"
"$cdi" phantom "$sessions/alpha" --size 64x64x2 --level m >/dev/null
"$cdi" phantom "$sessions/beta" --size 64x32x4 --noise 0 --level m >/dev/null
"$cdi" phantom "$sessions/broken" --size 32x32x4 --level m >/dev/null
truncate -s 1000 "$sessions/broken/phantomBy.raw"

snakemake --snakefile "$snakefile" --directory "$work" --cores 2 --quiet \
  --config sessions="$sessions" cdi="$cdi" threads=2 >"$work/snakemake.log" 2>&1 || {
  cat "$work/snakemake.log" >&2
  echo "FAILED: snakemake did not finish" >&2
  exit 1
}

status=0
fail() { echo "FAILED: $*" >&2; status=1; }
summary="$sessions/summary.csv"
[ -f "$summary" ] || { cat "$work/snakemake.log" >&2; echo "FAILED: no summary.csv" >&2; exit 1; }
cat "$summary"
[ "$(head -1 "$summary")" = "session,status,seconds,jz_voxels,jz_mean,jz_rms,jz_max_abs" ] ||
  fail "summary header"
[ "$(wc -l <"$summary")" -eq 4 ] || fail "summary does not have one row per session"
for session in alpha beta; do
  line=$(grep "^$session," "$summary") || { fail "no row for $session"; continue; }
  IFS=, read -r _ state seconds voxels mean rms max <<<"$line"
  [ "$state" = completed ] || fail "$session: status $state"
  awk -v s="$seconds" -v n="$voxels" -v r="$rms" -v m="$max" -v a="$mean" 'BEGIN {
    exit !(s > 0 && n > 0 && r > 0 && m >= r && r >= (a < 0 ? -a : a)) }' ||
    fail "$session: figures $seconds $voxels $mean $rms $max"
  [ -f "$sessions/$session/Jz.nii.gz" ] && [ -f "$sessions/$session/Jz.json" ] ||
    fail "$session: no NIfTI output"
  grep -q '"threads": "2"' "$sessions/$session/run.json" || fail "$session: threads not passed on"
done
# The batch is one BIDS derivative dataset, each session's folder another.
/usr/bin/python3 - "$sessions" <<'PY' || fail "dataset_description.json of the batch or a session"
import json, sys
for folder in (sys.argv[1], sys.argv[1] + "/alpha"):
    with open(folder + "/dataset_description.json") as handle:
        description = json.load(handle)
    assert description["DatasetType"] == "derivative", description
    assert description["BIDSVersion"].startswith("1."), description
    assert description["GeneratedBy"][0]["Name"] == "cdi", description
    assert description["GeneratedBy"][0]["Version"].startswith("0."), description
PY
line=$(grep "^broken," "$summary") || fail "no row for broken"
case "$line" in
  broken,"stopped: The raw file 'phantomBy.raw' of the By dataset is missing or short"*) ;;
  *) fail "broken session's row: $line" ;;
esac

# The batch's page: a row and a link to the report for every session, thumbnails of Jz.
page="$sessions/summary.html"
[ -f "$page" ] || { fail "no summary.html"; exit 1; }
for session in alpha beta broken; do
  grep -q "<a href=\"$session/report.html\">$session</a>" "$page" || fail "no link to $session's report"
  [ -f "$sessions/$session/report.html" ] || fail "$session: no report.html"
done
[ "$(grep -o '<img src="data:image/png;base64,' "$page" | wc -l)" -eq 2 ] ||
  fail "summary.html does not hold a Jz thumbnail for each completed session"
grep -q 'class="status stopped">stopped: The raw file' "$page" || fail "summary.html: broken session's status"
grep -q 'class="status stopped"' "$sessions/broken/report.html" || fail "broken session's report"
grep -q 'class="status completed"' "$sessions/alpha/report.html" || fail "alpha's report"
exit $status

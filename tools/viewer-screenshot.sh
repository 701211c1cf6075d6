#!/usr/bin/env bash
# Takes docs/viewer.png, the README's picture of the viewer: the demo's results
# (a processed 256 x 256 x 16 phantom: magnitude, Jz, the true Jz and a mask) in
# cdi-gui --viewer on a virtual display (the current densities start in the Zero
# Level mapping by themselves), the six-point crosshair on, the pointer on Jz so
# that the status bar reads its value and unit.
# Needs a build (build/cdi, build/cdi-gui), xvfb-run, xdotool and ImageMagick.
# Usage: tools/viewer-screenshot.sh [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."

# On the virtual display: open the viewer, set it up, photograph it, close it.
shoot() {
  local out=$1 demo=$2
  build/cdi-gui --viewer "$demo/magBxc1.nii.gz" "$demo/Jz.nii.gz" "$demo/Jz_true.dat" \
    "$demo/bmaskBx.nii.gz" &
  local pid=$! window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name '^RUZOZIDUV Image Data Viewer$' \
      2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no viewer window" >&2; kill "$pid"; return 1; }
  sleep 1
  # Window coordinates: the panes' panel starts about 65 pixels down (menu bar
  # and the size and slice strip) and 1 across; pane 1 lies at (5, 20) and
  # pane 2 at (275, 20) in it.
  xdotool windowfocus --sync "$window"
  # Slice 8 (Page Up steps a slice over the panes).
  xdotool mousemove --window "$window" 400 170
  for _ in $(seq 8); do xdotool key --clearmodifiers Page_Up; done
  xdotool mousemove --window "$window" 400 170
  xdotool mousemove --window "$window" 401 171
  sleep 1
  import -window "$window" "$out"
  xdotool key --clearmodifiers alt+x
  wait "$pid"
}

if [ "${1:-}" = --shoot ]; then
  shoot "$2" "$3"
  exit
fi

out=${1:-docs/viewer.png}
demo=build/demo
# The demo's run (as tools/demo.sh makes it), unless it is there already.
if [ ! -f "$demo/Jz.nii.gz" ]; then
  rm -rf "$demo"
  build/cdi phantom "$demo" --size 256x256x16 --noise 0.01 --level a >/dev/null
  build/cdi process "$demo/phantom.cdi" --nifti >/dev/null
fi

# The viewer's default options (and the six-point crosshair), not the settings of
# whoever runs this.
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
printf '[Options]\nSixPointCrosshair=1\n' >"$settings/viewer.conf"
export CDI_CONFIG_DIR=$settings GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" --shoot "$out" "$demo"
convert "$out" -strip -define png:compression-level=9 "$out"
echo "$out: $(identify -format '%wx%h' "$out"), $(du -k "$out" | cut -f1) KB"

#!/usr/bin/env bash
# The desktop entry is valid and opens .cdi files; the MIME package gives *.cdi files that type.
# Usage: tests/desktop_entry.sh RESOURCES_FOLDER
set -euo pipefail
resources="$1"
type=application/x-cdi-parameters

desktop-file-validate "$resources/cdi-gui.desktop"
grep -qx 'Exec=cdi-gui %f' "$resources/cdi-gui.desktop" ||
  { echo "the desktop entry does not pass the file to cdi-gui" >&2; exit 1; }
grep -qx "MimeType=$type;" "$resources/cdi-gui.desktop" ||
  { echo "the desktop entry does not name $type" >&2; exit 1; }

database=$(mktemp -d)
trap 'rm -rf "$database"' EXIT
mkdir "$database/packages"
cp "$resources/cdi-parameters.xml" "$database/packages/"
update-mime-database "$database" >/dev/null 2>&1
grep -q "^[0-9]*:$type:\*\.cdi$" "$database/globs2" ||
  { echo "the MIME package does not give *.cdi the type $type" >&2; exit 1; }
echo "Desktop entry and MIME type of .cdi files are valid."

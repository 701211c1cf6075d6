#!/usr/bin/env bash
# Fails when a C++ source of the project differs from what clang-format makes of it
# (the style is .clang-format). To format: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null | grep -v '^fuzz/grown/' ||
                       find apps bench core fuzz gui phantom pipeline render tests viewer \
                            -name '*.cpp' -o -name '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/cdi-format.$$; then
  grep -E '^[^ ].*(warning|error):' /tmp/cdi-format.$$ | cut -d: -f1 | sort -u |
    sed 's/^/not formatted: /' >&2
  rm -f /tmp/cdi-format.$$
  echo "Run: clang-format -i on the files above." >&2
  exit 1
fi
rm -f /tmp/cdi-format.$$
echo "Formatting: ${#sources[@]} sources match .clang-format."

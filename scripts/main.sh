#!/usr/bin/env bash
# The main job: builds the tools and the Windows programs and shows what exists.
# Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

for preset in native win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo
echo "Built:"
find build/native/tools build/win32 -maxdepth 3 -type f \( -name 'kestrin-*' -o -name '*.exe' \) \
  -not -path '*/CMakeFiles/*' -not -path '*/googletest/*' -printf '  %p  %s bytes\n' | sort

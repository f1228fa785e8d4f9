#!/bin/sh
# Creates the Wine prefix the Windows tests run in, once per build tree.
# Usage: wine-prefix.sh LOADER PREFIX
set -e
loader="$1"
prefix="$2"
if [ ! -f "$prefix/system.reg" ]; then
  WINEPREFIX="$prefix" WINEDEBUG=-all WINELOADER="$loader" "$loader" wineboot --init
  WINEPREFIX="$prefix" "$(dirname "$loader")/wineserver" -w 2>/dev/null || true
fi

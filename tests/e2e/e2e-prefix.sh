#!/bin/sh
# Creates the Wine prefix of the end-to-end tests, once per build tree: a prefix of its own, so
# that installations made there touch no other test, with Wine's desktop in a window of 800 x 600
# pixels, where Wine draws title bars itself (there is no window manager under Xvfb).
# Usage: e2e-prefix.sh LOADER PREFIX
set -e
loader="$1"
prefix="$2"
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
sh "$(dirname "$0")/../../cmake/wine-prefix.sh" "$loader" "$prefix"
if [ ! -f "$prefix/.kestrin-e2e" ]; then
  export WINEPREFIX="$prefix" WINEDEBUG=-all
  "$loader" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
  "$loader" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 800x600 /f >/dev/null
  "$(dirname "$loader")/wineserver" -w
  touch "$prefix/.kestrin-e2e"
fi

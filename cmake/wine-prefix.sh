#!/bin/sh
# Creates the Wine prefix the Windows tests run in, once per build tree, and keeps it inside the
# build tree.
# Usage: wine-prefix.sh LOADER PREFIX
#
# Wine links the prefix's shell folders (Desktop, Documents, Downloads, Music, Pictures, Videos,
# Templates) to this machine's home folder, so shortcuts and files a test installs there would land
# in the home folder. Every link below drive_c/users that leads out of the prefix is replaced by an
# empty folder of the prefix; this also mends prefixes made before this step existed.
# Wine's menu builder, which would copy shortcuts into this machine's desktop menus, stays off.
set -e
loader="$1"
prefix="$2"
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
if [ ! -f "$prefix/system.reg" ]; then
  WINEPREFIX="$prefix" WINEDEBUG=-all WINELOADER="$loader" "$loader" wineboot --init
  WINEPREFIX="$prefix" "$(dirname "$loader")/wineserver" -w 2>/dev/null || true
fi
inside=$(cd "$prefix" && pwd -P)
find "$prefix/drive_c/users" -type l | while IFS= read -r link; do
  case "$(readlink -f "$link" || true)" in
    "$inside"/*) ;;
    *) rm "$link" && mkdir "$link" ;;
  esac
done

#!/bin/sh
# Creates the Wine prefix the Windows tests run in, once per build tree, and keeps it inside the
# build tree.
# Usage: wine-prefix.sh LOADER PREFIX
#
# A prefix of the 64-bit loader is a 64-bit Windows. Wine gives it its 32-bit part (the 32-bit
# system folder, and the 32-bit registry view's values: Program Files (x86), the all-users shell
# folders) only where this machine runs Wine's 32-bit loader, which lies beside the 64-bit one.
# KESTRIN_WINE_ARCH=win64 makes it without that part even where the 32-bit loader could run: as
# this machine's kernel would refuse it, the loader is hidden from Wine while the prefix is made
# (replaced, in a mount namespace of that one command, by /dev/null, which cannot be run). A prefix
# made with the 32-bit part before the switch was given is made anew.
#
# Whichever way it was made, the 32-bit registry view of a prefix without the 32-bit part is then
# completed as 64-bit Windows always has it: the 32-bit programs' Program Files folder and common
# files folder, and the all-users shell folders, which are the 64-bit view's. A 32-bit program (and
# an x86 product's setup, which reads that view) finds there what it finds on Windows.
#
# Wine links the prefix's shell folders (Desktop, Documents, Downloads, Music, Pictures, Videos,
# Templates) to this machine's home folder, so shortcuts and files a test installs there would land
# in the home folder. Every link below drive_c/users that leads out of the prefix is replaced by an
# empty folder of the prefix; this also mends prefixes made before this step existed.
# Wine's menu builder, which would copy shortcuts into this machine's desktop menus, stays off.
set -e
loader="$1"
prefix="$2"
bin=$(dirname "$loader")
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export WINEPREFIX="$prefix" WINEDEBUG=-all

only64=
case "$loader" in
  *64) [ "${KESTRIN_WINE_ARCH:-}" = win64 ] && only64=yes ;;
esac
# The 32-bit part shows in the 32-bit system folder's programs.
has32() { [ -f "$prefix/drive_c/windows/syswow64/kernel32.dll" ]; }

if [ -n "$only64" ] && [ -f "$prefix/system.reg" ] && has32; then
  echo "wine-prefix.sh: $prefix has a 32-bit part; KESTRIN_WINE_ARCH=win64 makes it anew without one"
  "$bin/wineserver" -k 2>/dev/null || true
  rm -rf "$prefix"
fi

if [ ! -f "$prefix/system.reg" ]; then
  if [ -n "$only64" ] && { [ -e "$bin/wine" ] || [ -e "$bin/wine-preloader" ]; }; then
    # Root may make a mount namespace; anyone else makes it inside a user namespace of their own.
    as=
    [ "$(id -u)" -eq 0 ] || as=--map-root-user
    unshare --mount $as sh -c '
      for hidden in "$1/wine" "$1/wine-preloader"; do
        [ ! -e "$hidden" ] || mount --bind /dev/null "$hidden"
      done
      WINEARCH=win64 WINELOADER="$2" "$2" wineboot --init
      "$1/wineserver" -w' hide "$bin" "$loader"
  else
    WINELOADER="$loader" "$loader" wineboot --init
  fi
  "$bin/wineserver" -w 2>/dev/null || true
  if [ -n "$only64" ] && has32; then
    echo "wine-prefix.sh: $prefix was made with a 32-bit part though KESTRIN_WINE_ARCH=win64" >&2
    exit 1
  fi
fi

# A 64-bit prefix whose 32-bit view has no Program Files folder has no 32-bit part.
key='HKLM\Software\Microsoft\Windows\CurrentVersion'
view32='HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion'
if [ -d "$prefix/drive_c/windows/syswow64" ] && ! "$loader" reg query "$key" /reg:32 /v ProgramFilesDir >/dev/null 2>&1; then
  # The 64-bit view's "(x86)" values name the 32-bit programs' folders.
  x86() { "$loader" reg query "$key" /v "$1 (x86)" | tr -d '\r' | sed -n "s/^ *$1 (x86) *REG_SZ *//p"; }
  programs=$(x86 ProgramFilesDir)
  common=$(x86 CommonFilesDir)
  if [ -z "$programs" ] || [ -z "$common" ]; then
    echo "wine-prefix.sh: $prefix names no folders for 32-bit programs" >&2
    exit 1
  fi
  for below in "" "\\Explorer\\Shell Folders" "\\Explorer\\User Shell Folders"; do
    "$loader" reg copy "$key$below" "$view32$below" /f >/dev/null
  done
  "$loader" reg add "$view32" /v ProgramFilesDir /d "$programs" /f >/dev/null
  "$loader" reg add "$view32" /v CommonFilesDir /d "$common" /f >/dev/null
  "$bin/wineserver" -w
fi

inside=$(cd "$prefix" && pwd -P)
find "$prefix/drive_c/users" -type l | while IFS= read -r link; do
  case "$(readlink -f "$link" || true)" in
    "$inside"/*) ;;
    *) rm "$link" && mkdir "$link" ;;
  esac
done

#!/usr/bin/env bash
# The whole setup file against a peer's, in one run: what a user downloads, and how long it takes
# to install.
#
#   bash bench/whole-file.sh
#   KESTRIN_BENCH_ROUNDS=5 KESTRIN_BENCH_MB=100 KESTRIN_BENCH_FILES=1500 bash bench/whole-file.sh
#
# 1. The sample product (examples/hello: two files, a licence, 18 languages, an uninstaller):
#    Kestrin's setup files (the shipping 32-bit setup.exe of the win32 preset, and the win64 one)
#    against NSIS setups of the same files with the same features (bench/nsis/setup.nsi: Unicode,
#    Modern UI 2 with welcome, licence, all-users/current-user, folder, progress and finish pages,
#    a language dialog with the same 18 languages, a version record, shortcuts, an uninstall
#    entry and an uninstaller), built with `SetCompressor /SOLID lzma` and with `zlib`, on NSIS's
#    x86-unicode and amd64-unicode stubs. Prints their sizes and ratios, and where the bytes of
#    the shipping Kestrin setup file go (bench/setup-bytes.py).
# 2. The bench payload (bench/payload.py: about 100 MB in some 1,300 of this machine's files),
#    packed the same ways with Kestrin's default method (solid): the sizes again.
# 3. Silent installs of the payload (/S /D=), interleaved: Kestrin, NSIS zlib, NSIS /SOLID lzma,
#    the order turning each round, each product uninstalled again with its recorded quiet
#    uninstall command between rounds (untimed), so every install is a fresh one. Prints each
#    round, the medians and the ratios. The shipping 32-bit setups are timed where this machine
#    runs 32-bit programs (scripts/can-run-32bit.sh); elsewhere the bench says so and times the
#    64-bit ones (Kestrin's win64 build, NSIS's amd64-unicode stub), which Wine runs here.
#    A failed install or uninstall stops the timing with a message: no medians from part of a run.
#
# It builds what it needs (kestrin-pack, and setup and the sample product of both Windows presets),
# needs makensis (Debian's nsis, which scripts/deps.sh installs) and keeps everything in
# build/bench-whole-file, its Wine prefix included.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build/bench-whole-file
rounds=${KESTRIN_BENCH_ROUNDS:-5}
megabytes=${KESTRIN_BENCH_MB:-100}
files=${KESTRIN_BENCH_FILES:-1500}
mkdir -p "$work"

command -v makensis >/dev/null || { echo "makensis is missing: bash scripts/deps.sh installs Debian's nsis" >&2; exit 1; }

echo "Building kestrin-pack, and setup and the sample product of the win32 and win64 presets..."
{
  cmake --preset native && cmake --build --preset native --target kestrin-pack -j2
  for preset in win32 win64; do
    cmake --preset "$preset" && cmake --build --preset "$preset" --target setup hello -j2
  done
} >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; echo "the build failed (log: $work/build.log)" >&2; exit 1; }

pack=build/native/tools/kestrin-pack
nsis_target() { [ "$1" = win32 ] && echo x86-unicode || echo amd64-unicode; }
bytes() { stat -c %s "$1"; }
number() { echo "$1" | sed ':a; s/\B[0-9]\{3\}\>/,&/; ta'; }
ratio() { awk "BEGIN { printf \"%.3f\", $1 / $2 }"; }

# makensis <setup file> <win32|win64> <compressor> <includes folder>
nsis_setup() {
  local defines=(-V2 -INPUTCHARSET UTF8 "-DOUTFILE=$1" "-DTARGET=$(nsis_target "$2")" "-DCOMPRESSOR=$3" "-DINCLUDES=$4")
  [ "$2" = win32 ] || defines+=(-DPROGRAMFILES64)
  makensis "${defines[@]}" bench/nsis/setup.nsi >"$work/makensis.log" 2>&1 ||
    { tail -20 "$work/makensis.log"; echo "makensis failed on $1" >&2; exit 1; }
}

# Builds Kestrin's and NSIS's setup files of one product for one architecture:
# build_setups <prefix> <win32|win64> <kestrin.toml> <source folder> [NSIS product names...]
# writes <prefix>-kestrin-<arch>.exe, <prefix>-nsis-lzma-<arch>.exe, <prefix>-nsis-zlib-<arch>.exe.
build_setups() {
  local prefix=$1 arch=$2 project=$3 source=$4 lzma_name=${5:-} zlib_name=${6:-}
  "$pack" "$project" -q --stub "build/$arch/app/setup.exe" --source "$source" \
    -o "$prefix-kestrin-$arch.exe"
  python3 bench/nsis/includes.py "$project" "$source" languages "$prefix-includes-lzma-$arch" ${lzma_name:+"$lzma_name"}
  python3 bench/nsis/includes.py "$project" "$source" languages "$prefix-includes-zlib-$arch" ${zlib_name:+"$zlib_name"}
  nsis_setup "$prefix-nsis-lzma-$arch.exe" "$arch" "/SOLID lzma" "$prefix-includes-lzma-$arch"
  nsis_setup "$prefix-nsis-zlib-$arch.exe" "$arch" zlib "$prefix-includes-zlib-$arch"
}

# size_table <prefix>: the three setup files of both architectures, and Kestrin's ratio to each.
size_table() {
  local prefix=$1 arch k
  printf '  %-18s %24s %24s\n' "" "32-bit (shipping)" "64-bit"
  for name in kestrin nsis-lzma nsis-zlib; do
    local line
    line=$(printf '  %-18s' "$(case $name in kestrin) echo Kestrin ;; nsis-lzma) echo "NSIS /SOLID lzma" ;; nsis-zlib) echo "NSIS zlib" ;; esac)")
    for arch in win32 win64; do
      local size cell
      size=$(bytes "$prefix-$name-$arch.exe")
      cell="$(number "$size") bytes"
      if [ "$name" != kestrin ]; then
        k=$(bytes "$prefix-kestrin-$arch.exe")
        cell="$cell ($(ratio "$k" "$size")x)"
      fi
      line+=$(printf ' %24s' "$cell")
    done
    echo "$line"
  done
  echo "  (in brackets: Kestrin's setup file / NSIS's)"
}

echo
echo "== The sample product, examples/hello: whole setup files =="
for arch in win32 win64; do
  build_setups "$work/hello" "$arch" examples/hello/kestrin.toml "build/$arch/examples/hello/dist"
done
size_table "$work/hello"
echo
echo "Where the bytes of Kestrin's shipping sample setup file go:"
python3 bench/setup-bytes.py "$work/hello-kestrin-win32.exe" | sed 's/^/  /'

echo
echo "== The bench payload: whole setup files =="
if [ ! -f "$work/payload.done" ] || [ "$(cat "$work/payload.done")" != "$megabytes $files" ]; then
  rm -rf "$work/payload"
  python3 bench/payload.py "$work/payload" "$megabytes" "$files"
  echo "$megabytes $files" >"$work/payload.done"
fi
payload_files=$(cd "$work/payload" && find . -type f | sed 's|^\./||' | sort)
first=$(echo "$payload_files" | sed -n 1p)
second=$(echo "$payload_files" | sed -n 2p)
echo "payload: $(echo "$payload_files" | wc -l) files, $(number "$(du -sb "$work/payload" | cut -f1)") bytes"
cp examples/hello/LICENSE.txt "$work/LICENSE.txt"
cat >"$work/bench.toml" <<EOF
[product]
name = "Bench Kestrin"
version = "1.0"
main_exe = "$first"
default_subdir = "Bench Kestrin"
start_menu_folder = "Bench Kestrin"
license_file = "LICENSE.txt"

[[shortcuts]]
file = "$second"
caption = "Read me"

[package]
source = "payload"
EOF
for arch in win32 win64; do
  build_setups "$work/bench" "$arch" "$work/bench.toml" "$work/payload" "Bench NSIS lzma" "Bench NSIS zlib"
done
size_table "$work/bench"

echo
echo "== Silent installs of the bench payload =="
if bash scripts/can-run-32bit.sh && [ -x /usr/lib/wine/wine ]; then
  arch=win32 loader=/usr/lib/wine/wine
  echo "Timing the shipping 32-bit setups (Kestrin win32, NSIS x86-unicode)."
elif [ -x /usr/lib/wine/wine64 ]; then
  arch=win64 loader=/usr/lib/wine/wine64
  echo "**********************************************************************************"
  echo "*** cannot run 32-bit programs here: install times of the shipping 32-bit setups ***"
  echo "*** (Kestrin win32, NSIS x86-unicode) not measured.                              ***"
  echo "*** Timing the 64-bit setups instead: Kestrin win64, NSIS amd64-unicode.         ***"
  echo "**********************************************************************************"
else
  echo "*** Wine cannot run here: install times not measured (only the sizes above are) ***"
  exit 0
fi

export WINEPREFIX=$work/prefix-$arch WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
sh cmake/wine-prefix.sh "$loader" "$WINEPREFIX" >"$work/prefix.log" 2>&1 || { cat "$work/prefix.log"; exit 1; }
drive=$WINEPREFIX/drive_c
wineserver=$(dirname "$loader")/wineserver
to_windows() { echo "Z:$1" | sed 's|/|\\|g'; }
declare -A product=([kestrin]="Bench Kestrin" [nsis-zlib]="Bench NSIS zlib" [nsis-lzma]="Bench NSIS lzma")
names=(kestrin nsis-zlib nsis-lzma)

# The recorded quiet uninstall command of a product, from either registry view.
quiet_uninstall() {
  local view
  for view in 32 64; do
    "$loader" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" \
      /v QuietUninstallString "/reg:$view" 2>/dev/null | tr -d '\r' |
      sed -n 's/^ *QuietUninstallString *REG_SZ *//p' | grep . && return 0
  done
  return 1
}

# Runs a Windows command line as Windows splits it (quotes group, backslashes stay).
run_command_line() {
  local words
  mapfile -t words < <(python3 -c '
import shlex, sys
lexer = shlex.shlex(sys.argv[1], posix=True)
lexer.whitespace_split, lexer.escape = True, ""
print("\n".join(lexer))' "$1")
  "$loader" "${words[@]}" >/dev/null 2>&1
}

# uninstall <name>: its quiet uninstall command, then waits for its folder to go (NSIS's
# uninstaller runs on from a copy in the temporary folder after the command has returned).
uninstall() {
  local command waited=0
  command=$(quiet_uninstall "${product[$1]}") || { echo "  no uninstall entry for ${product[$1]}" >&2; return 1; }
  run_command_line "$command" || { echo "  failed: $command" >&2; return 1; }
  while [ -d "$drive/bench-$1" ] && [ $waited -lt 120 ]; do sleep 0.5; waited=$((waited + 1)); done
  [ ! -d "$drive/bench-$1" ] || { echo "  $command left $drive/bench-$1" >&2; return 1; }
}

# install <name>: the silent install's wall time in seconds, checked: exit code 0 and the main
# program in place.
install() {
  local start end status=0
  start=$(date +%s.%N)
  "$loader" "$(to_windows "$work/bench-$1-$arch.exe")" /S "/D=C:\\bench-$1" >/dev/null 2>&1 || status=$?
  end=$(date +%s.%N)
  [ $status -eq 0 ] || { echo "  $1: the silent install ended with exit code $status" >&2; return 1; }
  [ -f "$drive/bench-$1/$first" ] || { echo "  $1: the silent install left no $first" >&2; return 1; }
  awk "BEGIN { print $end - $start }"
}

# One Wine server for the whole run, so that no installer pays for starting it. A server left
# running in this prefix (a run stopped half-way, a persistent one started by hand) is ended first.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$loader" cmd /c exit >/dev/null 2>&1 || true
# What an earlier run left (stopped half-way) is uninstalled first, so every install is a fresh one.
for name in "${names[@]}"; do
  if quiet_uninstall "${product[$name]}" >/dev/null; then uninstall "$name" || true; fi
  rm -rf "${drive:?}/bench-$name"
done

echo "with $loader, $rounds rounds (seconds):"
results=$work/times.txt
echo "${names[*]}" >"$results"
failed=""
for round in $(seq 1 "$rounds"); do
  sync
  declare -A took=()
  for k in "${!names[@]}"; do
    name=${names[$(( (k + round) % ${#names[@]} ))]}
    took[$name]=$(install "$name") || { failed="$name in round $round"; break 2; }
  done
  for name in "${names[@]}"; do uninstall "$name" || { failed="uninstalling $name in round $round"; break 2; }; done
  line="  round $round:" row=""
  for name in "${names[@]}"; do
    line+=$(printf ' %s %.2f,' "$name" "${took[$name]}")
    row+="${took[$name]} "
  done
  echo "${line%,}"
  echo "$row" >>"$results"
done
if [ -n "$failed" ]; then
  echo "*** FAILED: $failed. The install times are incomplete and are not reported. ***"
  exit 1
fi
python3 - "$results" "$arch" <<'EOF'
import statistics, sys
lines = open(sys.argv[1]).read().split("\n")
names = lines[0].split()
rows = [list(map(float, line.split())) for line in lines[1:] if line.strip()]
m = {name: statistics.median(column) for name, column in zip(names, zip(*rows))}
print("  median (%s): " % sys.argv[2] + ", ".join("%s %.2f s" % (name, m[name]) for name in names))
print("  Kestrin / NSIS zlib = %.2f, Kestrin / NSIS /SOLID lzma = %.2f"
      % (m["kestrin"] / m["nsis-zlib"], m["kestrin"] / m["nsis-lzma"]))
EOF

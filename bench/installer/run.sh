#!/usr/bin/env bash
# Installs one fixed payload, about 100 MB in up to 1,500 of this machine's files, four ways under
# Wine, in interleaved rounds: Kestrin's setup silently (/S /D=), two peer installers of the same
# payload built by makensis from one script (SetCompressor zlib, and SetCompressor /SOLID lzma;
# both /S /D=), and xcopy of the plain files. Prints the size of each setup file and the wall time
# its build took, each round's times, then the median of each, the ratios of Kestrin to both NSIS
# setups and of each installer to xcopy.
#
#   bash bench/installer/run.sh            # after the Windows builds (scripts/test.sh builds them)
#   KESTRIN_BENCH_ROUNDS=8 KESTRIN_BENCH_MB=100 KESTRIN_BENCH_FILES=1500 bash bench/installer/run.sh
#   KESTRIN_BENCH_BASELINE=/path/to/earlier/setup.exe bash bench/installer/run.sh
#
# With KESTRIN_BENCH_BASELINE, an earlier setup.exe stub packs the same payload and runs in every
# round too, so a change is measured before and after in the same conditions.
#
# Where this machine's kernel runs 32-bit programs (so Wine's 32-bit loader works) it measures the
# shipping 32-bit setup.exe against NSIS's x86 stub; elsewhere, or with KESTRIN_BENCH_ARCH=win64,
# the 64-bit build against NSIS's amd64 stub. Everything it writes stays in build/bench-installer,
# its Wine prefixes included (one for each loader).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=$root/build/bench-installer
rounds=${KESTRIN_BENCH_ROUNDS:-8}
megabytes=${KESTRIN_BENCH_MB:-100}
files=${KESTRIN_BENCH_FILES:-1500}

command -v makensis >/dev/null || {
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get install -y -q nsis >/dev/null
}

arch=${KESTRIN_BENCH_ARCH:-}
if [ -z "$arch" ]; then
  arch=win64
  bash scripts/can-run-32bit.sh && [ -x /usr/lib/wine/wine ] && [ -f build/win32/app/setup.exe ] && arch=win32
fi
if [ "$arch" = win32 ]; then
  loader=/usr/lib/wine/wine stub=build/win32/app/setup.exe target=x86-unicode programs='$PROGRAMFILES'
else
  loader=/usr/lib/wine/wine64 stub=build/win64/app/setup.exe target=amd64-unicode programs='$PROGRAMFILES64'
fi
[ -f "$stub" ] || { echo "no $stub: build the Windows presets first" >&2; exit 1; }
[ -x build/native/tools/kestrin-pack ] || { echo "no kestrin-pack: build the native preset first" >&2; exit 1; }

# The payload (bench/payload.py): the same files of this machine's on every run.
mkdir -p "$work"
if [ ! -f "$work/payload.done" ] || [ "$(cat "$work/payload.done")" != "$megabytes $files" ]; then
  rm -rf "$work/payload"
  python3 bench/payload.py "$work/payload" "$megabytes" "$files"
  echo "$megabytes $files" > "$work/payload.done"
fi
first=$(cd "$work/payload" && find . -type f | sort | awk 'NR == 1 { sub(/^\.\//, ""); print }')

# Kestrin's setup file.
cat > "$work/kestrin.toml" <<EOF
[product]
name = "Bench Kestrin"
version = "1.0"
main_exe = "$first"
default_subdir = "Bench Kestrin"
start_menu_folder = "Bench Kestrin"

[package]
source = "payload"
EOF
# Each build's wall time in seconds goes into built[name]; a failed build stops the run.
declare -A built
timed_build() {
  local name=$1 start
  shift
  start=$(date +%s.%N)
  "$@"
  built[$name]=$(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $start }")
}

timed_build kestrin build/native/tools/kestrin-pack "$work/kestrin.toml" -q --stub "$stub" -o "$work/kestrin-setup.exe"
baseline=${KESTRIN_BENCH_BASELINE:-}
rm -f "$work/baseline-setup.exe"
[ -z "$baseline" ] ||
  timed_build baseline build/native/tools/kestrin-pack "$work/kestrin.toml" -q --stub "$baseline" -o "$work/baseline-setup.exe"

# NSIS's setup files of the same payload from one script that differs only in the compressor:
# zlib, file by file, and LZMA over the whole payload as one stream (/SOLID), its smallest.
# (makensis reads the script's paths from the script's own folder.)
nsis_setup() {
  local name=$1 compressor=$2
  cat > "$work/$name.nsi" <<EOF
Unicode true
Target $target
SetCompressor $compressor
OutFile "$name-setup.exe"
InstallDir "$programs\\Bench $name"
RequestExecutionLevel admin
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
  File /r "payload\\*.*"
SectionEnd
EOF
  timed_build "$name" makensis -V1 "$work/$name.nsi"
}
nsis_setup nsis-zlib zlib
nsis_setup nsis-lzma "/SOLID lzma"

export WINEPREFIX=$work/prefix-$arch WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
sh cmake/wine-prefix.sh "$loader" "$WINEPREFIX"
drive=$WINEPREFIX/drive_c
to_windows() { echo "Z:$1" | sed 's|/|\\|g'; }

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || echo "  failed: $*" >&2
  end=$(date +%s.%N)
  awk "BEGIN { print $end - $start }"
}

names=(kestrin nsis-zlib nsis-lzma xcopy)
[ -z "$baseline" ] || names+=(baseline)

echo "payload: $(find "$work/payload" -type f | wc -l) files, $(du -sb "$work/payload" | cut -f1) bytes"
echo "setup files (bytes, build wall seconds):"
for name in "${names[@]}"; do
  [ "$name" != xcopy ] || continue
  printf '  %-10s %11d bytes  %6.1f s\n' "$name" "$(stat -c %s "$work/$name-setup.exe")" "${built[$name]}"
done
echo "installing with $loader, $rounds rounds"
results=$work/times.txt
echo "${names[*]}" > "$results"
# One Wine server for the whole run, so that no installer pays for starting it; the order of the
# installers turns each round, so that none always runs first after the folders were deleted.
wineserver=$(dirname "$loader")/wineserver
"$wineserver" -w
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$loader" cmd /c exit >/dev/null 2>&1 || true
for round in $(seq 1 "$rounds"); do
  for name in "${names[@]}"; do rm -rf "$drive/bench-$name"; done
  sync
  declare -A took=()
  for k in "${!names[@]}"; do
    name=${names[$(( (k + round) % ${#names[@]} ))]}
    if [ "$name" = xcopy ]; then
      took[$name]=$(seconds "$loader" xcopy /E /I /Q "$(to_windows "$work/payload")" 'C:\bench-xcopy')
    else
      took[$name]=$(seconds "$loader" "$(to_windows "$work/$name-setup.exe")" /S "/D=C:\\bench-$name")
    fi
  done
  line="round $round:" row=""
  for name in "${names[@]}"; do
    line+=$(printf ' %s %.2f s,' "$name" "${took[$name]}")
    row+="${took[$name]} "
  done
  echo "${line%,}"
  echo "$row" >> "$results"
done
python3 - "$results" <<'EOF'
import statistics, sys
lines = open(sys.argv[1]).read().split("\n")
names = lines[0].split()
rows = [list(map(float, line.split())) for line in lines[1:] if line.strip()]
m = {name: statistics.median(column) for name, column in zip(names, zip(*rows))}
print("median: " + ", ".join("%s %.2f s" % (name, m[name]) for name in names))
print("kestrin / nsis-lzma = %.2f, kestrin / nsis-zlib = %.2f" % (m["kestrin"] / m["nsis-lzma"], m["kestrin"] / m["nsis-zlib"]))
print("to xcopy: " + ", ".join("%s %.2f" % (name, m[name] / m["xcopy"]) for name in names if name != "xcopy"))
if "baseline" in m:
    print("kestrin / baseline = %.2f" % (m["kestrin"] / m["baseline"]))
EOF

#!/usr/bin/env bash
# Installs one fixed payload, about 100 MB in about 1,500 of this machine's files, three ways under
# Wine, in interleaved rounds: Kestrin's setup silently (/S /D=), a peer installer of the same
# payload built by makensis (SetCompressor zlib, /S /D=), and xcopy of the plain files. Prints each
# round's times, then the median of each and the ratios to NSIS and to xcopy.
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

# The payload: files of 10 KB to 1 MB from /usr/lib and /usr/share, picked by a hash of their path
# so that each run on this machine takes the same ones, until the count or the size is reached.
mkdir -p "$work"
if [ ! -f "$work/payload.done" ] || [ "$(cat "$work/payload.done")" != "$megabytes $files" ]; then
  rm -rf "$work/payload"
  python3 - "$work/payload" "$megabytes" "$files" <<'EOF'
import hashlib, os, shutil, sys
target, megabytes, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
candidates = []
for top in ("/usr/lib", "/usr/share"):
    for folder, dirs, names in os.walk(top):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            try:
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                size = os.path.getsize(path)
            except OSError:
                continue
            if 10 << 10 <= size <= 1 << 20 and name.isascii() and all(c not in name for c in ':*?"<>|\\'):
                candidates.append((hashlib.sha1(path.encode()).hexdigest(), path, size))
candidates.sort()
limit, total, taken, seen = megabytes * 1000 * 1000, 0, 0, set()
for _, path, size in candidates:
    if taken >= count or total >= limit:
        break
    relative = os.path.relpath(path, "/usr")
    destination = os.path.join(target, "d%02d" % (taken % 40), os.path.basename(relative))
    if destination.lower() in seen:  # Windows names ignore letter case
        continue
    seen.add(destination.lower())
    os.makedirs(os.path.dirname(destination), exist_ok=True)
    try:
        shutil.copyfile(path, destination)
    except OSError:
        continue
    total, taken = total + size, taken + 1
print("payload: %d files, %.1f MB" % (taken, total / 1e6))
EOF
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
build/native/tools/kestrin-pack "$work/kestrin.toml" -q --stub "$stub" -o "$work/kestrin-setup.exe"
baseline=${KESTRIN_BENCH_BASELINE:-}
rm -f "$work/baseline-setup.exe"
[ -z "$baseline" ] || build/native/tools/kestrin-pack "$work/kestrin.toml" -q --stub "$baseline" -o "$work/baseline-setup.exe"

# NSIS's setup file of the same payload.
cat > "$work/nsis.nsi" <<EOF
Unicode true
Target $target
SetCompressor zlib
OutFile "nsis-setup.exe"
InstallDir "$programs\\Bench NSIS"
RequestExecutionLevel admin
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
  File /r "payload\\*.*"
SectionEnd
EOF
(cd "$work" && makensis -V1 nsis.nsi)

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

ls -l "$work/kestrin-setup.exe" "$work/nsis-setup.exe" | awk '{print $5, $9}'
echo "installing with $loader, $rounds rounds"
results=$work/times.txt
: > "$results"
# One Wine server for the whole run, so that no installer pays for starting it; the order of the
# installers turns each round, so that none always runs first after the folders were deleted.
wineserver=$(dirname "$loader")/wineserver
"$wineserver" -w
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$loader" cmd /c exit >/dev/null 2>&1 || true
names=(kestrin nsis xcopy)
[ -z "$baseline" ] || names+=(baseline)
for round in $(seq 1 "$rounds"); do
  rm -rf "$drive/bench-kestrin" "$drive/bench-nsis" "$drive/bench-xcopy" "$drive/bench-baseline"
  sync
  declare -A took=([baseline]=0)
  for k in "${!names[@]}"; do
    name=${names[$(( (k + round) % ${#names[@]} ))]}
    case $name in
      kestrin) took[$name]=$(seconds "$loader" "$(to_windows "$work/kestrin-setup.exe")" /S '/D=C:\bench-kestrin') ;;
      nsis) took[$name]=$(seconds "$loader" "$(to_windows "$work/nsis-setup.exe")" /S '/D=C:\bench-nsis') ;;
      xcopy) took[$name]=$(seconds "$loader" xcopy /E /I /Q "$(to_windows "$work/payload")" 'C:\bench-xcopy') ;;
      baseline) took[$name]=$(seconds "$loader" "$(to_windows "$work/baseline-setup.exe")" /S '/D=C:\bench-baseline') ;;
    esac
  done
  printf 'round %d: kestrin %.2f s, nsis %.2f s, xcopy %.2f s' "$round" "${took[kestrin]}" "${took[nsis]}" "${took[xcopy]}"
  [ -z "$baseline" ] && echo || printf ', baseline %.2f s\n' "${took[baseline]}"
  echo "${took[kestrin]} ${took[nsis]} ${took[xcopy]} ${took[baseline]}" >> "$results"
done
python3 - "$results" <<'EOF'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
k, n, x, b = (statistics.median(column) for column in zip(*rows))
print("median: kestrin %.2f s, nsis %.2f s, xcopy %.2f s" % (k, n, x) + (", baseline %.2f s" % b if b else ""))
print("kestrin / nsis = %.2f, kestrin / xcopy = %.2f, nsis / xcopy = %.2f" % (k / n, k / x, n / x))
if b:
    print("kestrin / baseline = %.2f" % (k / b))
EOF

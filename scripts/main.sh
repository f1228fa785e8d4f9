#!/usr/bin/env bash
# The main job: builds the tools and the Windows programs and shows what exists, then packs the
# sample product (examples/hello) with kestrin-pack and runs its setup under Wine. With a display
# ($DISPLAY set) the wizard is shown for you to use; without one it runs on a virtual X display
# (Xvfb), is walked through to its finish page, and leaves a screenshot of each page in
# build/examples/screenshots/. Installs what it needs first.
#
# Wine runs the shipping 32-bit setup with its 32-bit loader where this machine's kernel runs
# 32-bit programs (which that loader is), and the x86_64 build with its 64-bit loader elsewhere.
# Both setup files are packed either way.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

for preset in native win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target setup hello e2e_drive_setup

echo
echo "Built:"
find build/native/tools build/win32 -maxdepth 3 -type f \( -name 'kestrin-*' -o -name '*.exe' \) \
  -not -path '*/CMakeFiles/*' -not -path '*/googletest/*' -printf '  %p  %s bytes\n' | sort

# The sample product's setup files: 32-bit (what ships) and 64-bit (what Wine runs here).
out=build/examples
mkdir -p "$out"
for arch in win32 win64; do
  build/native/tools/kestrin-pack examples/hello/kestrin.toml -q \
    --stub "build/$arch/app/setup.exe" --source "build/$arch/examples/hello/dist" \
    -o "$out/hello-setup-$arch.exe"
done
echo
echo "Sample product packed:"
find "$out" -maxdepth 1 -name 'hello-setup-*.exe' -printf '  %p  %s bytes\n' | sort

if bash scripts/can-run-32bit.sh && [ -x /usr/lib/wine/wine ]; then
  arch=win32 loader=/usr/lib/wine/wine
else
  arch=win64 loader=/usr/lib/wine/wine64
fi
# Wine would mirror the product's shortcuts into this machine's own desktop menus; keep them in
# the prefix. The prefix scripts also replace Wine's links from the prefix's Desktop, Documents
# and other shell folders to this machine's home folder by folders of the prefix.
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
setup="$PWD/$out/hello-setup-$arch.exe"
echo
if [ -n "${DISPLAY:-}" ]; then
  prefix="$PWD/$out/wineprefix-$arch"
  sh cmake/wine-prefix.sh "$loader" "$prefix" >"$out/wineprefix.log" 2>&1 || { cat "$out/wineprefix.log"; exit 1; }
  echo "Running $setup under Wine (prefix $prefix); the wizard is on your display."
  WINEPREFIX="$prefix" WINEDEBUG=-all "$loader" "$setup"
  WINEPREFIX="$prefix" "$(dirname "$loader")/wineserver" -w
else
  # Its own prefix, with Wine's desktop in a window so that title bars are drawn.
  prefix="$PWD/$out/wineprefix-xvfb-$arch"
  screenshots="$PWD/$out/screenshots"
  mkdir -p "$screenshots"
  rm -f "$screenshots"/*.png
  sh tests/e2e/e2e-prefix.sh "$loader" "$prefix" >"$out/wineprefix.log" 2>&1 || { cat "$out/wineprefix.log"; exit 1; }
  echo "No display: running $setup under Xvfb and Wine, walked through to the finish page."
  KESTRIN_SCREENSHOTS="$screenshots" xvfb-run -a -s "-screen 0 800x600x24" \
    sh tests/e2e/run-e2e.sh "$loader" "$prefix" "build/$arch/tests/e2e/e2e_drive_setup.exe" "$setup"
  echo "Screenshots of each page:"
  find "$screenshots" -name '*.png' -printf '  %p\n' | sort
fi

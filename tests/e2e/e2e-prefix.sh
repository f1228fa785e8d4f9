#!/bin/sh
# Creates the Wine prefix of the end-to-end tests, once per build tree: a prefix of its own, so
# that installations made there touch no other test, with Wine's desktop in a window of 800 x 600
# pixels, where Wine draws title bars itself (there is no window manager under Xvfb). With DPI
# given, the prefix's screen has that many dots per inch (96 when not given) and the desktop is
# as much larger.
# Usage: e2e-prefix.sh LOADER PREFIX [DPI]
set -e
loader="$1"
prefix="$2"
dpi="${3:-}"
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
sh "$(dirname "$0")/../../cmake/wine-prefix.sh" "$loader" "$prefix"
if [ ! -f "$prefix/.kestrin-e2e" ]; then
  export WINEPREFIX="$prefix" WINEDEBUG=-all
  "$loader" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
  "$loader" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default \
    /d "$((800 * ${dpi:-96} / 96))x$((600 * ${dpi:-96} / 96))" /f >/dev/null
  # Wine 8 takes the screen's DPI from either value; both are set, as Windows keeps both.
  if [ -n "$dpi" ]; then
    "$loader" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    "$loader" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
      /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  fi
  # The wizard's face. Windows has "MS Sans Serif" and "Microsoft Sans Serif", and links the
  # latter to fonts with the Japanese, Chinese and Korean glyphs (SystemLink). This Wine finds
  # neither face (fontconfig hands it some Latin font instead) and links nothing: Japanese, Arabic
  # and Hebrew texts showed as boxes. Both names are replaced by DejaVu Sans, which has the Latin,
  # Cyrillic, Arabic and Hebrew glyphs, and DejaVu Sans is linked to Droid Sans Fallback and
  # WenQuanYi Micro Hei for the rest (scripts/deps.sh installs them). A link under the wizard's
  # own names would not do: for a name it cannot find, Wine takes the first linked font as the
  # face itself, Latin text included.
  for face in "MS Sans Serif" "Microsoft Sans Serif"; do
    "$loader" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "DejaVu Sans" /f >/dev/null
  done
  "$loader" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "DejaVu Sans" \
    /t REG_MULTI_SZ /d 'DroidSansFallbackFull.ttf,Droid Sans Fallback\0wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null
  "$(dirname "$loader")/wineserver" -w
  touch "$prefix/.kestrin-e2e"
fi

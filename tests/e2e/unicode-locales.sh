#!/bin/sh
# Compiles the locales the Unicode end-to-end groups run Wine in into a folder of the build tree
# (LOCPATH then points there), so nothing outside the build tree is changed: Wine takes the ANSI
# code page from the locale, 1251 from ru_RU and 932 from ja_JP. Needs the locale sources of
# Debian's locales package.
# Usage: unicode-locales.sh FOLDER
set -e
folder="$1"
mkdir -p "$folder"
for name in ru_RU ja_JP; do
  [ -f "$folder/$name.UTF-8/LC_CTYPE" ] || localedef -i "$name" -f UTF-8 "$folder/$name.UTF-8"
done

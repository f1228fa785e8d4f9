#!/bin/sh
# Builds a package with the Windows build of kestrin-pack and reads it back with the Windows build
# of kestrin-extract, under Wine, in a working folder inside the build tree. Relative paths only:
# Wine maps the working folder for them.
# Usage: windows-smoke.sh LOADER KESTRIN-PACK.EXE KESTRIN-EXTRACT.EXE SETUP.EXE WORK-FOLDER
set -eu
loader="$1"
pack="$2"
extract="$3"
setup="$4"
work="$5"
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p src/sub
printf 'hello from kestrin\r\n' > src/app.exe
head -c 100000 /dev/urandom > src/sub/data.bin
cp "$setup" stub.bin
cat > kestrin.toml <<'TOML'
[product]
name = "Smoke"
version = "1.0"
main_exe = "app.exe"

[package]
source = "src"
TOML
"$loader" "$pack" kestrin.toml -o setup.exe --stub stub.bin -q
"$loader" "$extract" -t setup.exe
"$loader" "$extract" -e -d out setup.exe
cmp src/app.exe out/app.exe
cmp src/sub/data.bin out/sub/data.bin
echo "the Windows tools made and read back a package"

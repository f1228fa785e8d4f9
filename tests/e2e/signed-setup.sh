#!/bin/sh
# A setup file signed after packing, as a release would be: packed by the Windows build of
# kestrin-pack, signed with osslsigncode and a self-signed certificate made here, then read by the
# Windows build of kestrin-extract and installed silently by the setup program, all under Wine, in
# a working folder inside the build tree. A signed file with a byte of its package flipped, and a
# file cut short, are refused before anything is written.
# Usage: signed-setup.sh LOADER SETUP.EXE KESTRIN-PACK.EXE KESTRIN-EXTRACT.EXE WORK-FOLDER
set -eu
loader="$1"
setup="$2"
pack="$3"
extract="$4"
work="$5"
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}" WINEDEBUG=-all
if ! command -v osslsigncode >/dev/null || ! command -v openssl >/dev/null; then
  echo "needs osslsigncode and openssl (scripts/deps.sh installs them)"
  exit 1
fi
rm -rf "$work"
mkdir -p "$work/src/docs"
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 300000 /dev/urandom > src/app.exe
printf 'the manual\r\n' > src/docs/manual.txt
cat > kestrin.toml <<'TOML'
[product]
name = "Signed Example"
version = "1.0"
main_exe = "app.exe"
default_subdir = "Signed Example"

[package]
source = "src"
TOML
cp "$setup" stub.exe
"$loader" "$pack" kestrin.toml -o unsigned.exe --stub stub.exe -q
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Kestrin-Test -addext extendedKeyUsage=codeSigning \
  -keyout key.pem -out cert.pem 2>/dev/null
osslsigncode sign -h sha256 -certs cert.pem -key key.pem -in unsigned.exe -out signed.exe >/dev/null
osslsigncode verify -CAfile cert.pem signed.exe | grep -q "Signature verification: ok"

"$loader" "$extract" -t signed.exe
"$loader" "$extract" -e -d out signed.exe
cmp src/app.exe out/app.exe

# Installed silently from the signed file, and removed again.
drive="$WINEPREFIX/drive_c"
rm -rf "$drive/kestrin-signed"
"$loader" signed.exe /S '/D=C:\kestrin-signed\app'
cmp src/app.exe "$drive/kestrin-signed/app/app.exe"
cmp src/docs/manual.txt "$drive/kestrin-signed/app/docs/manual.txt"
# The uninstaller is the program part, its header naming no signature: only the header's checksum
# and certificate table entry may differ from the stub.
[ "$(cmp -l stub.exe "$drive/windows/kestrun.exe" | wc -l)" -le 12 ]
osslsigncode extract-signature -in "$drive/windows/kestrun.exe" -out none.der >/dev/null 2>&1 && exit 1
"$loader" 'C:\windows\kestrun.exe' -ui app.exe /S
[ ! -e "$drive/kestrin-signed/app" ]

# Damaged: a byte of the package flipped (the signature still lies at the end), or the file cut
# short (the signature and part of the package gone). Exit code 3, nothing written.
stub_bytes=$(stat -c %s stub.exe)
cp signed.exe flipped.exe
printf '\125' | dd of=flipped.exe bs=1 seek=$((stub_bytes + 5000)) conv=notrunc 2>/dev/null
head -c $(($(stat -c %s signed.exe) - 20000)) signed.exe > short.exe
for damaged in flipped.exe short.exe; do
  status=0
  "$loader" "$damaged" /S '/D=C:\kestrin-signed\damaged' || status=$?
  [ "$status" -eq 3 ] || { echo "$damaged: exit code $status, not 3"; exit 1; }
  [ ! -e "$drive/kestrin-signed/damaged" ] || { echo "$damaged: something was written"; exit 1; }
done
rm -rf "$drive/kestrin-signed"
echo "a signed setup file was read, installed and removed; damaged ones were refused"

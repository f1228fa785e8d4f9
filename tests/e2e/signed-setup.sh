#!/bin/sh
# A setup file signed after packing, as a release would be: packed by the Windows build of
# kestrin-pack with the product's face (icon, side picture, version record, publisher and links),
# signed with osslsigncode and a self-signed certificate made here, then read by the Windows build
# of kestrin-extract and installed silently by the setup program, all under Wine, in a working
# folder inside the build tree. The rewritten resources are listed by an independent reader,
# icoutils' wrestool, before and after signing. A signed file with a byte of its package flipped,
# and a file cut short, are refused before anything is written.
# Usage: signed-setup.sh LOADER SETUP.EXE KESTRIN-PACK.EXE KESTRIN-EXTRACT.EXE WORK-FOLDER
set -eu
loader="$1"
setup="$2"
pack="$3"
extract="$4"
work="$5"
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}" WINEDEBUG=-all
for tool in osslsigncode openssl wrestool convert; do
  command -v $tool >/dev/null || { echo "needs $tool (scripts/deps.sh installs it)"; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/src/docs"
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 300000 /dev/urandom > src/app.exe
printf 'the manual\r\n' > src/docs/manual.txt
convert -size 64x64 radial-gradient:orange-navy -define icon:auto-resize=48,32,16 app.ico
convert -size 300x600 gradient:teal-navy side.png
cat > kestrin.toml <<'TOML'
[product]
name = "Signed Example"
version = "1.0"
main_exe = "app.exe"
default_subdir = "Signed Example"
publisher = "Example Ltd"
url = "https://example.com/"
support_url = "https://example.com/help"
icon = "app.ico"
side_picture = "side.png"

[package]
source = "src"
TOML
cp "$setup" stub.exe
"$loader" "$pack" kestrin.toml -o unsigned.exe --stub stub.exe -q
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Kestrin-Test -addext extendedKeyUsage=codeSigning \
  -keyout key.pem -out cert.pem 2>/dev/null
osslsigncode sign -h sha256 -certs cert.pem -key key.pem -in unsigned.exe -out signed.exe >/dev/null
osslsigncode verify -CAfile cert.pem signed.exe | grep -q "Signature verification: ok"
# The product's resources, as another reader lists them, before and after signing.
for file in unsigned.exe signed.exe; do
  wrestool -l "$file" > resources.txt
  for kind in "type=group_icon" "--type=3 --name=3 " "type=version" "--type=2 --name='SIDEPICTURE'" "--type=24 "; do
    grep -q -e "$kind" resources.txt || { echo "$file: wrestool lists no $kind"; cat resources.txt; exit 1; }
  done
done
program_bytes=$("$loader" "$extract" -i signed.exe | sed -n 's/^Setup program: *\([0-9]*\) bytes.*/\1/p')
head -c "$program_bytes" unsigned.exe > program.exe
# The header's checksum is the program part's, as osslsigncode computes it (it names both when they
# differ).
osslsigncode verify program.exe > checksum.txt 2>&1 || true
grep -q "PE checksum" checksum.txt && ! grep -q "invalid PE checksum" checksum.txt ||
  { echo "the program part's checksum:"; cat checksum.txt; exit 1; }

"$loader" "$extract" -t signed.exe
"$loader" "$extract" -e -d out signed.exe
cmp src/app.exe out/app.exe

# Installed silently from the signed file, and removed again.
drive="$WINEPREFIX/drive_c"
rm -rf "$drive/kestrin-signed"
"$loader" signed.exe /S '/D=C:\kestrin-signed\app'
cmp src/app.exe "$drive/kestrin-signed/app/app.exe"
cmp src/docs/manual.txt "$drive/kestrin-signed/app/docs/manual.txt"
# The uninstaller is the program part with the product's face, its header naming no signature:
# only the header's checksum and certificate table entry may differ from the unsigned program part.
[ "$(cmp -l program.exe "$drive/windows/kestrun.exe" | wc -l)" -le 12 ]
wrestool -l "$drive/windows/kestrun.exe" | grep -q "type=group_icon"
osslsigncode extract-signature -in "$drive/windows/kestrun.exe" -out none.der >/dev/null 2>&1 && exit 1
"$loader" 'C:\windows\kestrun.exe' -ui app.exe /S
[ ! -e "$drive/kestrin-signed/app" ]

# Damaged: a byte of the package flipped (the signature still lies at the end), or the file cut
# short (the signature and part of the package gone). Exit code 3, nothing written.
cp signed.exe flipped.exe
printf '\125' | dd of=flipped.exe bs=1 seek=$((program_bytes + 5000)) conv=notrunc 2>/dev/null
head -c $(($(stat -c %s signed.exe) - 20000)) signed.exe > short.exe
for damaged in flipped.exe short.exe; do
  status=0
  "$loader" "$damaged" /S '/D=C:\kestrin-signed\damaged' || status=$?
  [ "$status" -eq 3 ] || { echo "$damaged: exit code $status, not 3"; exit 1; }
  [ ! -e "$drive/kestrin-signed/damaged" ] || { echo "$damaged: something was written"; exit 1; }
done
rm -rf "$drive/kestrin-signed"
echo "a signed setup file was read, installed and removed; damaged ones were refused"

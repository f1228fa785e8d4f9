#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when something is missing.
set -euo pipefail

# Wine runs the Windows builds: wine64 the x86_64 one everywhere; where this machine's kernel runs
# 32-bit programs (the 32-bit Wine loader is one), wine32 also runs the shipping i686 build.
packages=(cmake g++ make g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 xvfb xauth
          libgtest-dev libbenchmark-dev libcli11-dev libtomlplusplus-dev
          liblzma-dev  # kestrin-pack's LZMA encoder natively and the packer of setup.exe's own texts and picture; the reference for our decoder in tests, fuzzing and benchmarks
          lzma-dev  # the LZMA SDK's encoder (public domain), built into the Windows builds of kestrin-pack
          libstb-dev  # kestrin-pack decodes and scales side pictures with stb_image, header-only
          icoutils python3-yaml  # tests: wrestool lists a setup file's resources; the winget manifest is read as YAML
          clang-14 lld-14 llvm-14 libclang-rt-14-dev imagemagick  # clang, lld and llvm-dlltool build the shipping 32-bit setup.exe
          osslsigncode openssl  # kestrin-pack --sign-* signs with osslsigncode; its tests make keys with openssl
          fonts-wine  # Wine's own fonts
          nsis  # the benchmarks (bench/whole-file.sh, bench/installer/run.sh) build a peer's setup files with makensis
          # The test prefixes' stand-in for the wizard's face (tests/e2e/e2e-prefix.sh): DejaVu Sans
          # (Latin, Cyrillic, Greek, Arabic, Hebrew), linked to Droid Sans Fallback (Japanese,
          # Chinese) and WenQuanYi Micro Hei (Korean), as Windows links Microsoft Sans Serif
          fonts-dejavu-core fonts-droid-fallback fonts-wqy-microhei
          locales)  # locale sources: the Unicode end-to-end tests compile ru_RU and ja_JP for Wine
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if bash "$(dirname "$0")/can-run-32bit.sh"; then
  packages+=(wine32:i386)
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"

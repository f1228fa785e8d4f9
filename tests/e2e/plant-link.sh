#!/bin/sh
# Plants folder links in the end-to-end tests' Wine prefix, which Wine shows as a link (a reparse
# point): drive_c/kestrin-links/Installed/link leads to drive_c/kestrin-links/outside, which holds a
# file that is not the product's. Both lie inside the prefix. Made anew for every run.
# Usage: plant-link.sh PREFIX
set -e
root="$1/drive_c/kestrin-links"
rm -rf "$root"
mkdir -p "$root/outside" "$root/Installed"
printf 'not the product' >"$root/outside/secret.txt"
ln -s ../outside "$root/Installed/link"
# An installed folder with a link below it for the installer never to write through:
# drive_c/kestrin-links/Gate/sub leads to drive_c/kestrin-links/victim, which holds the victim's file.
mkdir -p "$root/victim" "$root/Gate"
printf "the victim's" >"$root/victim/e.txt"
ln -s ../victim "$root/Gate/sub"

#!/usr/bin/env bash
# Exits 0 when this machine's kernel runs 32-bit x86 Linux programs, which Wine's 32-bit loader is
# (and so the shipping 32-bit setup.exe can be tested here); 1 otherwise. It runs a 93-byte
# program of its own that only exits: an ELF header, one program header, and
# mov eax, 1 / xor ebx, ebx / int 0x80.
set -u
probe="$(cd "$(dirname "$0")/.." && pwd)/build/probe-32bit"
mkdir -p "$(dirname "$probe")"
printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000'         >  "$probe"  # identification
printf '\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000'  >> "$probe"  # type, machine, entry, program headers
printf '\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000'  >> "$probe"  # sections, flags, sizes, one header
printf '\000\000\000\000'                                                  >> "$probe"  # no sections
printf '\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010'  >> "$probe"  # loadable, from 0 to 0x08048000
printf '\135\000\000\000\135\000\000\000\005\000\000\000\000\020\000\000'  >> "$probe"  # 93 bytes, read and execute
printf '\270\001\000\000\000\061\333\315\200'                             >> "$probe"  # exit(0)
chmod +x "$probe"
"$probe" 2>/dev/null

#!/usr/bin/env python3
"""Where the bytes of a Kestrin setup file go: the setup program (its code and data, and each of
its resources), then the package's parts, read as docs/package-format.md lays them out.

    python3 bench/setup-bytes.py build/examples/hello-setup-win32.exe

Every byte of the file is in exactly one line; the lines add up to the file's size (the last line
checks it). It reads setup files of this version's layout: a part it does not know (a translations
block of another layout) is shown whole, not taken apart.
"""
import struct
import sys

SETTINGS_BYTES = 5236
HEADER_BYTES = 856
RESOURCE_TYPES = {2: "bitmap", 3: "icon", 10: "data", 14: "icon group", 16: "version record",
                  24: "manifest"}


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def sections(data):
    """(name, file offset, bytes in the file, virtual address) of each PE section, and the
    headers' size."""
    pe = u32(data, 0x3C)
    count, optional = u16(data, pe + 6), u16(data, pe + 20)
    table = pe + 24 + optional
    found = []
    for i in range(count):
        at = table + 40 * i
        name = data[at:at + 8].rstrip(b"\0").decode("ascii", "replace")
        virtual, raw_size, raw_at = u32(data, at + 12), u32(data, at + 16), u32(data, at + 20)
        found.append((name, raw_at, raw_size, virtual))
    return found, min(s[1] for s in found if s[2])


def resources(data, raw_at, virtual):
    """(type name, resource name, bytes) of each resource in the .rsrc section at raw_at."""
    def label(entry_id):
        if entry_id & 0x80000000:
            at = raw_at + (entry_id & 0x7FFFFFFF)
            return data[at + 2:at + 2 + 2 * u16(data, at)].decode("utf-16-le")
        return entry_id

    def walk(directory, path):
        named, numbered = u16(data, raw_at + directory + 12), u16(data, raw_at + directory + 14)
        for i in range(named + numbered):
            at = raw_at + directory + 16 + 8 * i
            entry_id, target = u32(data, at), u32(data, at + 4)
            if target & 0x80000000:
                yield from walk(target & 0x7FFFFFFF, path + [label(entry_id)])
            else:
                yield path, u32(data, raw_at + target + 4)

    for (kind, name, *_), size in walk(0, []):
        yield RESOURCE_TYPES.get(kind, kind), name, size


def translations(data, at, length):
    """The translations block's parts: its table, the language sections, the licences."""
    block = data[at:at + length]
    if block[:4] != b"KLNG":
        return [("translations block (%s: not taken apart)" % block[:4].decode("ascii", "replace"), length)]
    count = u32(block, 4)
    sections_bytes = licences = 0
    for i in range(count):
        entry = 8 + 24 * i
        sections_bytes += u32(block, entry + 4)
        licences += u32(block, entry + 12)
    table = 8 + 24 * count
    parts = [("translations block: table of %d languages" % count, table),
             ("translations block: the languages' texts (stored as they are)", sections_bytes),
             ("translations block: the languages' own licences", licences),
             ("translations block: the rest", length - table - sections_bytes - licences)]
    return [part for part in parts if part[1]]


def main():
    path = sys.argv[1]
    data = open(path, "rb").read()
    end = len(data)  # an unsigned file: the package ends with it
    settings = end - SETTINGS_BYTES
    if data[settings:settings + 22] != b"\x15Install Files Present":
        sys.exit(path + ": no Kestrin package at its end (or a signed file, which this does not read)")
    archive, license_at = u32(data, settings + 28), u32(data, settings + 4452)
    extension = data[settings + 4468:settings + 4480]
    text = b""
    if extension[:4] == b"KEXT":
        length, offset = u16(extension, 6), u32(extension, 8)
        text = data[settings + offset:settings + offset + length]
    values = dict(line.split("=", 1) for line in text.decode("utf-8").split("\n") if "=" in line)

    parts = []
    found, headers = sections(data[:archive])
    parts.append(("setup program: PE headers", headers))
    program_end = headers
    for name, raw_at, raw_size, virtual in found:
        if not raw_size:
            continue
        if name == ".rsrc":
            listed = 0
            for kind, resource, size in resources(data, raw_at, virtual):
                parts.append(("setup program: resource %s %s" % (kind, resource), size))
                listed += size
            parts.append(("setup program: .rsrc directory and padding", raw_size - listed))
        else:
            parts.append(("setup program: " + name, raw_size))
        program_end = max(program_end, raw_at + raw_size)
    if archive > program_end:
        parts.append(("setup program: after its sections", archive - program_end))

    parts.append(("package: archive header", HEADER_BYTES))
    content_end = license_at - 8
    block = values.get("translations")
    if block:
        block_at, block_length = map(int, block.split())
        content_end = block_at
    tail_length = u32(data, license_at - 12)  # the solid directory's stream length
    solid = data[archive + 300:archive + 304] == b"KSL1"
    directory_at = license_at - 8 - 4 - tail_length if solid else license_at - 8 - 856 * max(0, struct.unpack_from("<i", data, license_at - 4)[0])
    if not block:
        content_end = directory_at
    parts.append(("package: the files (%s)" % ("solid LZMA" if solid else "classic blocks"),
                  content_end - archive - HEADER_BYTES))
    if block:
        parts.extend(translations(data, block_at, block_length))
        if directory_at != block_at + block_length:
            parts.append(("package: between translations and directory", directory_at - block_at - block_length))
    parts.append(("package: directory" + (" (LZMA) and its length" if solid else ""), license_at - 8 - directory_at))
    parts.append(("package: directory tail", 8))
    parts.append(("package: licence", settings - license_at))
    parts.append(("package: settings record", SETTINGS_BYTES))

    width = max(len(name) for name, _ in parts)
    for name, size in parts:
        print("%-*s %9s  %5.1f %%" % (width, name, format(size, ","), 100.0 * size / end))
    total = sum(size for _, size in parts)
    print("%-*s %9s%s" % (width, "whole file", format(end, ","),
                          "" if total == end else "  (the parts add up to %s: not this layout)" % format(total, ",")))
    if total != end:
        sys.exit(1)


main()

#!/usr/bin/env python3
"""Writes the files bench/nsis/setup.nsi includes, from a Kestrin project file and the folder of
the product's files, so that the peer's setup carries what Kestrin's carries.

    includes.py <kestrin.toml> <source folder> <languages folder> <output folder> [<name>]

A name given last stands for the project's (so that several setups of one payload install as
products of their own, side by side).

product.nsh    NAME, VERSION, FILE_VERSION, MAIN_EXE, START_MENU, LICENSE
files.nsh      SetOutPath and File lines: every file of the source folder, the folder's own files
               first, then each subfolder's, sorted by name (Kestrin's order)
shortcuts.nsh  the project's extra Start menu shortcuts
uninstall.nsh  Delete lines for exactly those files and shortcuts, then RMDir for the subfolders,
               deepest first (RMDir without /r: a folder that holds a user's file stays)
languages.nsh  UNINSTALL_LINK, the Start menu's "Uninstall <name>", in each of the 18 languages,
               taken from Kestrin's own translation files
"""
import os
import re
import sys
import tomllib

# Kestrin's language codes and the names of NSIS's language files for them.
NSIS_LANGUAGES = {
    "en": "ENGLISH", "de": "GERMAN", "fr": "FRENCH", "es": "SPANISH", "it": "ITALIAN",
    "pt-BR": "PORTUGUESEBR", "pl": "POLISH", "cs": "CZECH", "ru": "RUSSIAN", "uk": "UKRAINIAN",
    "tr": "TURKISH", "nl": "DUTCH", "ja": "JAPANESE", "zh-CN": "SIMPCHINESE",
    "zh-TW": "TRADCHINESE", "ko": "KOREAN", "ar": "ARABIC", "he": "HEBREW",
}


def escaped(text):
    """Text inside an NSIS string: $ and " escaped."""
    return text.replace("$", "$$").replace('"', '$\\"')


def quoted(text, variable=""):
    """An NSIS string in double quotes: a variable such as $INSTDIR, then the text escaped."""
    return '"' + variable + escaped(text) + '"'


def windows(path):
    return path.replace("/", "\\")


def file_version(product):
    """The four numbers Kestrin writes: file_version, else the numbers version begins with."""
    text = product.get("file_version") or product.get("version", "")
    numbers = re.match(r"\d+(?:\.\d+)*", text)
    parts = numbers.group(0).split(".")[:4] if numbers else []
    return ".".join((parts + ["0"] * 4)[:4])


def source_files(source):
    """(subfolder relative to source, sorted file names) for each folder: its own files first."""
    folders = []
    for folder, dirs, names in os.walk(source):
        dirs.sort()
        relative = os.path.relpath(folder, source)
        files = sorted(n for n in names if os.path.isfile(os.path.join(folder, n)))
        if files:
            folders.append(("" if relative == "." else relative, files))
    return folders


def main():
    project_file, source, languages, out = sys.argv[1:5]
    with open(project_file, "rb") as f:
        project = tomllib.load(f)
    product = project["product"]
    project_folder = os.path.dirname(os.path.abspath(project_file))
    name = sys.argv[5] if len(sys.argv) > 5 else product["name"]
    os.makedirs(out, exist_ok=True)

    def write(file_name, lines):
        # UTF-8 with its mark, which makensis reads as UTF-8 whatever the machine's code page.
        with open(os.path.join(out, file_name), "w", encoding="utf-8-sig") as f:
            f.write("".join(line + "\n" for line in lines))

    license_file = os.path.join(project_folder, product["license_file"])
    start_menu = (name if len(sys.argv) > 5 else product.get("start_menu_folder", name)).strip("\\/")
    write("product.nsh", [
        "!define NAME " + quoted(name),
        "!define VERSION " + quoted(product.get("version", "")),
        "!define FILE_VERSION " + file_version(product),
        "!define MAIN_EXE " + quoted(windows(product["main_exe"])),
        "!define START_MENU " + quoted(windows(start_menu)),
        "!define LICENSE " + quoted(license_file),
    ])

    folders = source_files(source)
    files, removals = [], []
    for sub, names in folders:
        folder = "\\" + windows(sub) if sub else ""
        files.append("SetOutPath " + quoted(folder, "$INSTDIR"))
        for n in names:
            files.append("File " + quoted(os.path.abspath(os.path.join(source, sub, n))))
            removals.append("Delete " + quoted(folder + "\\" + n, "$INSTDIR"))
    write("files.nsh", files)

    shortcuts, shortcut_removals = [], []
    for shortcut in project.get("shortcuts", []):
        link = "\\" + windows(start_menu) + "\\" + shortcut["caption"] + ".lnk"
        target = "\\" + windows(shortcut["file"])
        shortcuts.append("CreateShortcut " + quoted(link, "$SMPROGRAMS") + " " + quoted(target, "$INSTDIR"))
        shortcut_removals.append("Delete " + quoted(link, "$SMPROGRAMS"))
    write("shortcuts.nsh", shortcuts)

    # Every subfolder that holds files and each of its parents, deepest first.
    subfolders = set()
    for sub, _ in folders:
        while sub:
            subfolders.add(sub)
            sub = os.path.dirname(sub)
    write("uninstall.nsh", shortcut_removals + removals +
          ["RMDir " + quoted("\\" + windows(s), "$INSTDIR")
           for s in sorted(subfolders, key=lambda s: (-s.count("/"), s))])

    strings = []
    for code, nsis in NSIS_LANGUAGES.items():
        with open(os.path.join(languages, code + ".txt"), encoding="utf-8") as f:
            text = next(line.split("=", 1)[1].strip() for line in f
                        if line.split("=", 1)[0].strip() == "uninstall_shortcut")
        strings.append("LangString UNINSTALL_LINK ${LANG_%s} %s" % (nsis, quoted(text.replace("%1", name))))
    write("languages.nsh", strings)


main()

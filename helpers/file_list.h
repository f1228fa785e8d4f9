// The list of what an installation created in and around its folder. The engine keeps it in the
// installed folder; uninstalling removes exactly the files and folders it names, so files the
// user put into that folder stay. Portable text handling; paths use backslashes.
//
// Format: text lines ending in CR LF, in UTF-8. The first line is kFileListHeader; a list that an
// older Kestrin wrote begins with kAnsiFileListHeader and is in the system's ANSI code page. Each
// further line is "F " + a file's path relative to the installed folder, or "D " + a folder the
// installation created: relative to the installed folder ("." for the folder itself), or the
// absolute path of one of its parents that the installation created on the way. A line is at most
// kMaxFileListLine bytes: the setup program's paths are shorter than MAX_PATH UTF-16 units, which
// take at most three bytes each in UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/package_text.h"

namespace kestrin {

// The list's name that Kestrin used for every product before each product kept a list of its own.
inline constexpr char kFileListName[] = "kestrin-uninstall.lst";
// Every list's name begins so and ends in kFileListEnd.
inline constexpr char kFileListStart[] = "kestrin-uninstall";
inline constexpr char kFileListEnd[] = ".lst";
inline constexpr char kFileListHeader[] = "Kestrin installed files 2";
inline constexpr char kAnsiFileListHeader[] = "Kestrin installed files 1";
inline constexpr int64_t kMaxFileListBytes = 64 << 20;  // a longer file is no list of ours
inline constexpr std::size_t kMaxFileListLine = 1024;  // nor is one with a longer line

struct InstalledFiles {
  std::vector<std::string> files;    // relative to the installed folder
  std::vector<std::string> folders;  // relative ("." is the folder itself), or absolute parents
};

// folder is installedFolder itself's parent, grandparent, ...; compared without regard to case,
// both without a trailing backslash.
bool IsParentFolder(const std::string& folder, const std::string& installedFolder);

std::string FormatFileList(const InstalledFiles& list);

// Reads a list written for installedFolder. Lines that could reach beyond what the installation
// made are dropped: a line with a control character (Windows would cut the path at a NUL), a file
// outside the folder or with a name the rule for names refuses (package/name_rule.h), an absolute
// folder that is not a parent of it, and a parent named again. False, with the list empty,
// when the header is missing or a line is longer than kMaxFileListLine. The paths of a list in the
// ANSI code page come through ansi into UTF-8 (left as they are without one).
bool ParseFileList(const std::string& text, const std::string& installedFolder, InstalledFiles& list,
                   AnsiDecoder ansi = nullptr);

// The name of the list of product (its name as the record keeps it) in a folder that may hold other
// products' lists too: "kestrin-uninstall-" + the CRC-32 of the name, its ASCII letters in upper
// case, in eight hexadecimal digits + ".lst". Names that differ only in the letter case of ASCII
// letters, which Windows takes for one product, give one list.
std::string FileListNameFor(const std::string& product);

// Drops from files those that others names too (compared without regard to case), and repeated
// ones, in the order they stand: a file that another product installed as well is that product's
// still. Linear in the lists' lengths.
void DropFilesNamedIn(std::vector<std::string>& files, const std::vector<std::string>& others);

// Adds the entries of more that list lacks, and drops repeated ones (names compared without regard
// to case), in time linear in the lists' lengths.
void MergeFileLists(InstalledFiles& list, const InstalledFiles& more);

}  // namespace kestrin

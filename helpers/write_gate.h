// The one check that every file, folder and shortcut the setup program writes, and every one the
// uninstaller removes, passes:
//   - never a shared folder: a drive root, the shell's known folders, the folders that hold them and
//     Windows' own folders below them (%APPDATA%\Microsoft, Startup, SendTo...), which hold far more
//     than one program (helpers/protected_folders.h);
//   - never through a link or junction on the way below the folder the run works in: what a link
//     leads to lies elsewhere, and may be another user's to choose;
//   - never what is not the installation's own: the callers pass only what the installation record
//     and its list of installed files say this installation made.
// Removing goes through the calls below, which apply the check; nothing else removes a folder with
// its content. The folder calls log what they removed and what they refused. Windows only.
#pragma once

#include <string>

namespace kestrin {

// A folder no one product may take as its own, make or remove: a drive or share root, one that
// cannot be resolved, or one that is or holds one of the shell's and Windows' own folders.
bool IsSharedFolder(const std::string& folder);

// path is a link or junction (a reparse point).
bool IsLinkPath(const std::string& path);

// The part of relative before its last backslash ("" for none) holds no link, looked at below
// base part by part; checked remembers the last such part found clear, as files come folder by
// folder.
bool ReachedWithoutLink(const std::string& base, const std::string& relative, std::string& checked);

// Removes the file path, read-only too, but never a folder; a file that another program holds
// fails with its error for the caller to look at. True when it is gone (or was never there).
bool RemoveOwnFile(const std::string& path);

// Removes folder when it is empty and not a shared folder. True when it is gone.
bool RemoveEmptyFolder(const std::string& folder);

// Removes folder with everything in it, never following a link inside (a linked folder is removed
// as the link, what it leads to stays), and never a shared folder. True when nothing of it is left.
bool RemoveOwnTree(const std::string& folder);

}  // namespace kestrin

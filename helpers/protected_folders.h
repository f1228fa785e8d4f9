// Folders that hold far more than one program: the uninstaller never deletes one of them, nor a
// folder that contains one, as a whole. Windows only.
#pragma once

#include <string>
#include <vector>

namespace kestrin {

// The full path of folder with "." and ".." resolved, long names (for as much of it as exists)
// and no trailing backslash except a drive root's ("C:\"); "" when it cannot be resolved. A bare
// "C:" counts as the root. Two spellings of one folder (an 8.3 one among them) give one text.
std::string NormalFolderPath(const std::string& folder);

// A drive root or a network share's root, in the form NormalFolderPath gives.
bool IsRootFolder(const std::string& normal);

// The protected folders of this machine and user, as found: the Windows folder and its system
// folders, both Program Files folders (read from the 64-bit and the 32-bit view of the registry,
// so a 32-bit program sees the real one too), ProgramData, the profiles root, Public, the user's
// profile and every shell folder Explorer records for the user and for all users.
std::vector<std::string> ProtectedFolders();

// True when folder is a drive or share root, cannot be resolved, or is or contains one of the
// protected folders.
bool IsProtectedFolder(const std::string& folder);

// True when folder is the Windows folder, in any spelling (a short name, another case, a trailing
// backslash): where the uninstaller that products installed for all users share lies.
bool IsWindowsFolder(const std::string& folder);

}  // namespace kestrin

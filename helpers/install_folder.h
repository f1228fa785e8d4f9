// The destination folder of an installation: what the user typed (or a switch gave) made into an
// absolute, normalised path before anything is written, or the reason it cannot be used.
// Windows only.
#pragma once

#include <string>

namespace kestrin {

// In the order of their messages in package/messages.h (folder_empty onwards; Shared's came later).
enum class FolderProblem { None, Empty, Relative, TooLong, Invalid, Shared };

// Longest destination folder: every file is first written under a temporary name of up to 12
// characters ("\kstXXXX.tmp") inside its folder, and a path holds at most 259 characters.
inline constexpr std::size_t kMaxInstallFolder = 246;

// Trims blanks, takes '/' as '\', refuses anything that is not a full path on a drive
// ("C:\...") or a network share ("\\server\share\..."), resolves "." and ".." and drops a trailing
// backslash (a drive root keeps its own). A file that stands where the folder or one of its
// parents would be makes it invalid. On success folder holds the result.
FolderProblem NormaliseInstallFolder(const std::string& typed, std::string& folder);

// NormaliseInstallFolder, and then a folder that holds far more than one program refused: the
// Windows folder and a drive's or network share's root (Shared). The product's files would mix
// with the system's, and the shared uninstaller in the Windows folder would be on its list. The
// wizard and the silent run choose the destination with this.
FolderProblem ChooseInstallFolder(const std::string& typed, std::string& folder);

// The message that tells the user what is wrong with the folder; "" for None.
std::string FolderProblemText(FolderProblem problem);

}  // namespace kestrin

// Path and name helpers. Text is single-byte; positions are 1-based; the backslash is the only
// path separator (the POSIX build of the two file-system routines uses '/' instead). None of the
// routines keeps state or fails loudly.
#pragma once

#include <string>

namespace kestrin {

// Copy rule shared by LeftOf/RightFrom: an index below 1 counts as 1, an index past the end or
// a negative count gives "", a count past the end is cut.
std::string CopyText(const std::string& text, long long index, long long count);

std::string AddBackslash(const std::string& path);     // "" stays ""
std::string RemoveBackslash(const std::string& path);  // drops exactly one trailing backslash
// Strips leading then trailing blanks, then leading then trailing carriage returns.
std::string TrimName(const std::string& text);
// The text with ASCII letters in upper case; other bytes as they are.
std::string UpperAscii(std::string text);
std::string LeftOf(const std::string& text, long long count);
std::string RightFrom(const std::string& text, long long position);
// Position of the first occurrence of sub in text at or after start, or 0.
long long PosFrom(const std::string& sub, const std::string& text, long long start);
// Position of the last occurrence of sub in text (overlaps count), or 0; "" gives 0.
long long LastPos(const std::string& sub, const std::string& text);
// Creates the folder and its missing parents; true when it exists at the end.
bool ForceDirectory(const std::string& path);
// COM1-4, LPT1-9 and AUX, alone or as the last component behind a backslash.
bool IsDeviceName(const std::string& path);
// A file (not a folder) exists at the path, and the path is no device name.
bool RealFileExists(const std::string& path);
// Removes \ / : * ? " < > | and nothing else.
std::string StripInvalidNameChars(const std::string& text);

}  // namespace kestrin

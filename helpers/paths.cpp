/*
 * Cuts and searches byte strings by 1-based position, and builds path checks and folder creation
 * on top of that. CopyText does the clamping; LeftOf and RightFrom, and through them PosFrom and
 * LastPos, lean on it. Since positions start at 1, a result of 0 is free to mean not found.
 * ForceDirectory and RealFileExists ask the disk through the detail routines.
 */
#include "helpers/paths.h"

#include <string_view>

#include "helpers/file_system.h"

namespace kestrin {

std::string CopyText(const std::string& text, long long index, long long count) {
  const long long length = static_cast<long long>(text.size());
  if (index < 1) index = 1;
  if (index > length || count <= 0) return std::string();
  // Compared with what is left, not by adding index and count, so a huge count cannot overflow:
  // "abcdef" from 5 leaves 6 - 5 + 1 = 2, "ef".
  if (count > length - index + 1) count = length - index + 1;
  return text.substr(std::size_t(index - 1), std::size_t(count));
}

std::string AddBackslash(const std::string& path) {
  if (path.empty() || path.back() == '\\') return path;
  return path + '\\';
}

std::string RemoveBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return LeftOf(path, static_cast<long long>(path.size()) - 1);
  return path;
}

std::string TrimName(const std::string& text) {
  std::size_t first = 0, last = text.size();
  auto trim = [&](char c) {
    while (first < last && text[first] == c) ++first;
    while (first < last && text[last - 1] == c) --last;
  };
  // Blanks go first, so one shielded by a carriage return stays: "name \r" becomes "name ".
  trim(' ');
  trim('\r');
  return text.substr(first, last - first);
}

std::string LeftOf(const std::string& text, long long count) { return CopyText(text, 1, count); }

std::string RightFrom(const std::string& text, long long position) {
  return CopyText(text, position, static_cast<long long>(text.size()));
}

long long PosFrom(const std::string& sub, const std::string& text, long long start) {
  std::string tail = RightFrom(text, start);
  if (sub.empty() || tail.empty()) return 0;
  std::size_t found = tail.find(sub);
  if (found == std::string::npos) return 0;
  // Maps the tail's 0-based hit back to text: "bc" in "abcabc" from 3 is found at 2 in "cabc",
  // giving 5. Needs start to be at least 1.
  return static_cast<long long>(found) + 1 + start - 1;
}

long long LastPos(const std::string& sub, const std::string& text) {
  long long start = 1, result = 0;
  // Restarting one past each hit finds overlaps: "aa" in "aaa" hits 1, then 2.
  for (long long r; (r = PosFrom(sub, text, start)) != 0; start = r + 1) result = r;
  return result;
}

bool ForceDirectory(const std::string& path) {
  const std::string separator(1, detail::kPathSeparator);
  long long p = LastPos(separator, path);
  if (p > 0) {
    std::string parent = LeftOf(path, p - 1);
    // The result is dropped: the creation below decides what the caller gets.
    if (!detail::FolderExists(parent)) ForceDirectory(parent);
  }
  if (detail::FolderExists(path)) return true;
  return detail::CreateSingleFolder(path);
}

bool IsDeviceName(const std::string& path) {
  // The last component: the whole path when it holds no backslash.
  const std::string name = UpperAscii(path.substr(path.rfind('\\') + 1));
  if (name == "AUX") return true;
  // NUL lies outside both digit ranges, so "COM" and "COM10" do not match.
  const char digit = name.size() == 4 ? name[3] : '\0';
  return (name.compare(0, 3, "COM") == 0 && digit >= '1' && digit <= '4') ||
         (name.compare(0, 3, "LPT") == 0 && digit >= '1' && digit <= '9');
}

bool RealFileExists(const std::string& path) {
  return detail::FileExistsNotFolder(path) && !IsDeviceName(path);
}

std::string StripInvalidNameChars(const std::string& text) {
  static constexpr std::string_view kInvalid = "\\/:*?\"<>|";
  std::string result;
  result.reserve(text.size());
  for (char c : text)
    if (kInvalid.find(c) == std::string_view::npos) result += c;
  return result;
}

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

}  // namespace kestrin

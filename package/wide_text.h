// The Windows boundary of the programs' text: inside, text is UTF-8 in std::string; the Windows
// calls take and give UTF-16 ("W" entry points). These are the only conversions between them.
#pragma once

#ifdef _WIN32

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrin {

// UTF-16 text for Windows calls, NUL-terminated twice (a list of one name for the shell). Not a
// std::wstring: this one small type, freed out of line, keeps each of the many call sites short.
class WideText {
 public:
  explicit WideText(std::string_view utf8);  // a malformed sequence becomes U+FFFD
  explicit WideText(std::size_t units);      // a zeroed buffer of units characters and the NULs
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  ~WideText();
  const wchar_t* c_str() const { return text_; }
  wchar_t* data() { return text_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  wchar_t* text_;
  std::size_t size_;
};

inline WideText Widen(std::string_view utf8) { return WideText(utf8); }
// UTF-8 of UTF-16 text; length -1 takes text up to its NUL.
std::string Narrow(const wchar_t* text, int length = -1);
inline std::string Narrow(const std::wstring& text) { return Narrow(text.c_str(), int(text.size())); }
// The running program's own file, UTF-8.
std::string OwnProgramPath();
// Equal but for letter case, compared as Windows compares names.
bool SameTextIgnoringCase(const std::string& a, const std::string& b);
// UTF-8 of single-byte text in the system's ANSI code page, the text of a package without the
// UTF-8 marker (an AnsiDecoder, see package_text.h).
std::string SystemAnsiToUtf8(std::string_view ansi);

}  // namespace kestrin

#endif

// The Windows boundary of the programs' text: inside, text is UTF-8 in std::string; the Windows
// calls take and give UTF-16 ("W" entry points). These are the only conversions between them.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace kestrin {

// UTF-16 of UTF-8 text (a malformed sequence becomes U+FFFD, which no file name matches).
std::wstring Widen(std::string_view utf8);
// UTF-8 of UTF-16 text; length -1 takes text up to its NUL.
std::string Narrow(const wchar_t* text, int length = -1);
inline std::string Narrow(const std::wstring& text) { return Narrow(text.c_str(), int(text.size())); }
// UTF-8 of single-byte text in the system's ANSI code page, the text of a package without the
// UTF-8 marker.
std::string SystemAnsiToUtf8(std::string_view ansi);

}  // namespace kestrin

#endif

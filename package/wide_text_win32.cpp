#include "package/wide_text.h"

#include <windows.h>

namespace kestrin {

namespace {

std::wstring ToWide(UINT codePage, std::string_view text) {
  std::wstring wide;
  if (text.empty()) return wide;
  const int length = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
  if (length <= 0) return wide;
  wide.resize(std::size_t(length));
  MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

std::wstring Widen(std::string_view utf8) { return ToWide(CP_UTF8, utf8); }

std::string Narrow(const wchar_t* text, int length) {
  std::string utf8;
  if (length < 0) length = int(wcslen(text));
  if (length == 0) return utf8;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return utf8;
  utf8.resize(std::size_t(bytes));
  WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

std::string SystemAnsiToUtf8(std::string_view ansi) { return Narrow(ToWide(CP_ACP, ansi)); }

}  // namespace kestrin

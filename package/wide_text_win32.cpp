#include "package/wide_text.h"

#include <windows.h>

#include <cstdlib>

namespace kestrin {

namespace {

wchar_t gEmpty[2] = {};  // what a text is when memory runs out: calls on it fail

wchar_t* Allocate(std::size_t units) {
  auto* text = static_cast<wchar_t*>(std::calloc(units + 2, sizeof(wchar_t)));
  return text != nullptr ? text : gEmpty;
}

}  // namespace

WideText::WideText(std::size_t units) : text_(Allocate(units)), size_(text_ != gEmpty ? units : 0) {}

WideText::WideText(std::string_view utf8) : text_(gEmpty), size_(0) {
  if (utf8.empty()) return;
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  if (length <= 0) return;
  text_ = Allocate(std::size_t(length));
  if (text_ == gEmpty) return;
  size_ = std::size_t(length);
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text_, length);
}

WideText::~WideText() {
  if (text_ != gEmpty) std::free(text_);
}

std::string Narrow(const wchar_t* text, int length) {
  // A length of 0 is an error to the system, which then gives 0 bytes: the empty text.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string utf8(std::size_t(bytes > 0 ? bytes : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), bytes, nullptr, nullptr);
  if (length < 0 && !utf8.empty()) utf8.pop_back();  // the NUL the system counted and wrote
  return utf8;
}

std::string OwnProgramPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return Narrow(path);
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return lstrcmpiW(WideText(a).c_str(), WideText(b).c_str()) == 0;
}

std::string SystemAnsiToUtf8(std::string_view ansi) {
  const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
  WideText wide(std::size_t(length > 0 ? length : 0));
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), wide.data(), int(wide.size()));
  return Narrow(wide.c_str(), int(wide.size()));
}

}  // namespace kestrin

// UTF-8 of single-byte Latin-1 text: a stand-in for the system's ANSI code page where a test
// decodes text of a package or list without the UTF-8 marker.
#pragma once

#include <string>
#include <string_view>

namespace kestrin::test {

inline std::string Latin1ToUtf8(std::string_view ansi) {
  std::string out;
  for (char c : ansi) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += char(0xC0 | (b >> 6));
      out += char(0x80 | (b & 0x3F));
    }
  }
  return out;
}

}  // namespace kestrin::test

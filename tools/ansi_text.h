// Text conversion between the tools (UTF-8: project files, file names, the terminal, and the text
// of every package kestrin-pack writes) and Windows-1252, the code page of Western European
// Windows. The tools read the text of a package without the UTF-8 marker as Windows-1252: Linux
// has no ANSI code page of its own to take, and Windows-1252 is what kestrin-pack wrote then.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "package/package_text.h"

namespace kestrin {

// The Windows-1252 bytes of a UTF-8 text; nullopt when the text is not valid UTF-8 or holds a
// character that Windows-1252 has no byte for.
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

// The UTF-8 form of Windows-1252 bytes. The five bytes the code page leaves unassigned map to the
// control characters of the same number, as Windows does.
std::string AnsiToUtf8(std::string_view ansi);

// A path as UTF-8 text, for messages and for the package's names.
std::string PathToUtf8(const std::filesystem::path& path);
// A path from UTF-8 text, on every system.
std::filesystem::path PathFromUtf8(std::string_view utf8);

}  // namespace kestrin

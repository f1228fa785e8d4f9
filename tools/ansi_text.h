// Text conversion between the tools (UTF-8: project files, file names, the terminal) and the
// package, whose strings and licence text are single-byte characters in the Windows ANSI code
// page. The builder writes Windows-1252, the code page of Western European Windows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

// The Windows-1252 bytes of a UTF-8 text; nullopt when the text is not valid UTF-8 or holds a
// character that Windows-1252 has no byte for.
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

// True when the text is well-formed UTF-8 (plain ASCII is).
bool IsUtf8(std::string_view text);

// The UTF-8 form of Windows-1252 bytes. The five bytes the code page leaves unassigned map to the
// control characters of the same number, as Windows does.
std::string AnsiToUtf8(std::string_view ansi);

// A path as UTF-8 text, for messages and for the package's names.
std::string PathToUtf8(const std::filesystem::path& path);
// A path from UTF-8 text, on every system.
std::filesystem::path PathFromUtf8(std::string_view utf8);

}  // namespace kestrin

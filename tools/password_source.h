// Where both tools take the encryption password from: a file named with --password-file, or else
// the environment variable KESTRIN_PASSWORD. Never from the project file, and never as a plain
// command-line value, where it would sit in shell history and process lists. The tools never
// print it.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrin {

inline constexpr const char* kPasswordVariable = "KESTRIN_PASSWORD";

class PasswordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The password from passwordFile when one is named (its content without trailing line breaks),
// else from KESTRIN_PASSWORD, else nullopt. Throws PasswordError when the file cannot be read or
// the password is not 1 to 56 bytes long, the lengths the cipher's key schedule takes.
std::optional<std::string> LoadPassword(const std::optional<std::filesystem::path>& passwordFile);

}  // namespace kestrin

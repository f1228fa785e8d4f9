/*
 * Reads the password's raw bytes from one source, the named file or else the environment, then
 * checks the length once for both.
 */
#include "tools/password_source.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "package/cipher.h"

namespace kestrin {

std::optional<std::string> LoadPassword(const std::optional<std::filesystem::path>& passwordFile) {
  std::string password;
  // A named file wins over the variable, and failing to open it throws instead of falling back.
  if (passwordFile) {
    std::ifstream in(*passwordFile, std::ios::binary);
    if (!in) throw PasswordError("cannot read the password file " + passwordFile->string());
    password.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw PasswordError("cannot read the password file " + passwordFile->string());
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
  } else if (const char* value = std::getenv(kPasswordVariable)) {
    password = value;
  } else {
    return std::nullopt;
  }
  // An empty file or empty variable fails here rather than meaning "no password".
  if (password.size() < kMinPasswordBytes || password.size() > kMaxPasswordBytes)
    throw PasswordError("the password must be 1 to 56 bytes long");
  return password;
}

}  // namespace kestrin

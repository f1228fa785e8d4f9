// Authenticode signing of a finished setup file with osslsigncode, for kestrin-pack's --sign-*
// options. The writer runs the signer on the complete temporary file before it renames it into
// place (PackageOptions::Sign), so a failed signing leaves no unsigned setup file behind.
//
// osslsigncode is started with an argument vector, never through a shell, and reads the key's
// password from its file itself: the password is never on a command line or in a message.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace kestrin {

// The signer's certificate and key: either Certificate and Key (PEM or DER files) or a PKCS#12
// bundle (.pfx, .p12) holding both.
struct SigningOptions {
  std::filesystem::path Certificate, Key;
  std::filesystem::path Pkcs12;
  std::filesystem::path PasswordFile;  // the key's or bundle's password; empty: none
  std::string TimestampUrl;            // an RFC 3161 time-stamp server; empty: no time stamp
};

// osslsigncode cannot be found.
class SigningSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// osslsigncode from the folders of PATH (osslsigncode.exe on Windows). Throws SigningSetupError
// when there is none.
std::filesystem::path FindOsslsigncode();

// Signs file in place with the osslsigncode program at tool: the signed copy is written under a
// temporary name beside file and then replaces it. Throws BuildError, with osslsigncode's
// messages, when signing fails; file is then left as it was and the copy removed.
void SignFile(const std::filesystem::path& tool, const SigningOptions& options, const std::filesystem::path& file);

}  // namespace kestrin

// The texts of an install package: the settings record's strings, each entry's file name,
// subfolder and absolute folder, and the licence.
//
// A package whose settings record carries the text marker (see package_extensions.h) holds every
// one of them as UTF-8; a package without it, as every package did before the marker, holds them
// as single-byte text in the ANSI code page of the Windows that packed it. Inside the setup
// program and the tools all text is UTF-8: a package's text is decoded once, when it is read, and
// only the Windows calls see UTF-16. A marked text that is not well-formed UTF-8, or that holds a
// NUL, means a damaged package.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "package/records.h"

namespace kestrin {

// True when the text is well-formed UTF-8: no overlong forms, surrogates or code points past
// U+10FFFF (plain ASCII is).
bool IsUtf8(std::string_view text);

// The number of UTF-16 units (what Windows counts as characters in a path) of well-formed UTF-8.
std::size_t Utf16Length(std::string_view utf8);

// Turns single-byte text of an unmarked package into UTF-8: the system's ANSI code page in the
// setup program, Windows-1252 in the tools.
using AnsiDecoder = std::string (*)(std::string_view ansi);

// Decodes one text of the package into UTF-8; false when the package is marked and the text is
// not well-formed UTF-8 or holds a NUL.
bool DecodePackageText(bool utf8, std::string_view raw, AnsiDecoder ansi, std::string& text);

// The settings record's texts, decoded. Made and destroyed out of line: the strings' code is then
// in one place, not wherever a set of texts lives.
struct InstallTexts {
  InstallTexts();
  ~InstallTexts();
  // The texts in the order of the record's fields, then the extension record's values that the
  // setup program uses (extension_record.h: publisher, url, support_url; translations.h:
  // translations, ask_language; extension_record.h: architecture, scope; "" when not given); the
  // accessors name them.
  enum Field : int {
    kStartMenuFolder, kMainExe, kVersion, kProgramName, kDefaultSubdir, kAppDataFolder,
    kExtraFiles, kExtraNames = kExtraFiles + 6, kSlotCount = kExtraNames + 6,
    kPublisher = kSlotCount, kAboutUrl, kSupportUrl, kTranslations, kAskLanguage, kArchitecture, kScope, kCount
  };
  std::string Text[kCount];

  std::string& StartMenuFolder() { return Text[kStartMenuFolder]; }
  std::string& MainExe() { return Text[kMainExe]; }
  std::string& Version() { return Text[kVersion]; }
  std::string& ProgramName() { return Text[kProgramName]; }
  std::string& DefaultSubdir() { return Text[kDefaultSubdir]; }
  std::string& AppDataFolder() { return Text[kAppDataFolder]; }
  std::string& ExtraFile(int k) { return Text[kExtraFiles + k]; }
  std::string& ExtraName(int k) { return Text[kExtraNames + k]; }
  const std::string& StartMenuFolder() const { return Text[kStartMenuFolder]; }
  const std::string& MainExe() const { return Text[kMainExe]; }
  const std::string& Version() const { return Text[kVersion]; }
  const std::string& ProgramName() const { return Text[kProgramName]; }
  const std::string& DefaultSubdir() const { return Text[kDefaultSubdir]; }
  const std::string& AppDataFolder() const { return Text[kAppDataFolder]; }
  const std::string& ExtraFile(int k) const { return Text[kExtraFiles + k]; }
  const std::string& ExtraName(int k) const { return Text[kExtraNames + k]; }
};

// True when the marked or unmarked text raw decodes: DecodePackageText would succeed.
bool IsPackageText(bool utf8, std::string_view raw);

// The text of a short string as it lies in its slot (its length byte trusted only as far as the
// slot reaches, as ReadShortString does).
template <std::size_t N>
std::string_view ShortStringView(const ShortString<N>& s) {
  return std::string_view(s.Text, s.Length < N ? s.Length : N);
}

// Decodes every text of the settings record, and takes the extension record's; false when one of
// them is damaged.
bool DecodeInstallTexts(const TInstallInfo& info, AnsiDecoder ansi, InstallTexts& texts);

}  // namespace kestrin

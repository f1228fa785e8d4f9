// The installation record, read and written in one place (install_record.cpp): the main program's
// App Paths key below the scope's root (helpers/install_scope.h), which keeps what the uninstaller
// needs, and the product's Uninstall key (Apps & Features). The install engine writes it
// (tinstallengine::WriteInstallRecord, WriteOwnership); an upgrade reads the earlier one and the
// uninstaller the one it removes. Windows only.
#pragma once

#include <string>

#include "helpers/install_scope.h"
#include "package/package_text.h"
#include "platform/result.h"

namespace kestrin {

struct InstallRecord {
  std::string mainExe;          // the App Paths key's name, at most 255 characters
  std::string programName;      // "Displayname", at most 255 characters
  std::string installRoot;      // "Path": the installed folder
  std::string startMenuFolder;  // "Startpath", at most 255 characters
  std::string appDataFolder;    // "AppData", at most 255 characters
  std::string desktop;          // "Desktop": the desktop shortcut
  std::string fileExtension;    // "fileassociations" (an earlier Kestrin's): a file extension, and its class
  std::string fileClass;
  std::string fileList;  // "Files": the list of installed files in the installed folder; "" for none
  // "Owned": what the installation made outside its folder (tinstallengine::WriteOwnership); "" for
  // a record of an earlier Kestrin, which did not keep it.
  std::string owned;
  std::string version;  // the Uninstall key's "DisplayVersion"

  // Reads the record of mainExe (cut to 255 characters) below the root of scope, every value
  // before anything is done with it. Fails with the reason when a value cannot be read (of the
  // wrong type); the values that could be read are kept.
  Result Read(const InstallScope& scope, const std::string& mainExe);
  // A record someone can uninstall: it has a name and a folder.
  bool Exists() const;
  // The record is product's, named as Windows compares names (product cut as the name is).
  bool IsOf(const std::string& product) const;
};

// The record of the package's main program as an upgrade sees it: the values that can be read.
InstallRecord EarlierInstallation(const InstallScope& scope, const InstallTexts& texts);

// What installing over the earlier record of the main program must ask first, as a failure whose
// text asks it; success when there is nothing to ask. When the record is another product's, which
// installing would take over, the text says so; when it is this product's and of a newer version
// (helpers/version_order.h) than the package's, it says that, unless allowDowngrade.
Result RecordQuestion(const InstallTexts& texts, const InstallRecord& earlier, bool allowDowngrade);

// The record's "Language" value: the texts of the language the product was installed in
// (package/ui_texts.h: RecordedLanguage), "" when there are none.
std::string ReadRecordedLanguage(const InstallScope& scope, const std::string& mainExe);

}  // namespace kestrin

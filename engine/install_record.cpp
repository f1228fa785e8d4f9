// The installation record (install_record.h): read, and written by the engine's finishing phase.
#include <cstdlib>

#include "engine/install_record.h"

#include "engine/install_engine.h"
#include "engine/uninstall_command.h"
#include "helpers/file_list.h"
#include "helpers/file_system.h"
#include "helpers/write_gate.h"
#include "helpers/install_log.h"
#include "helpers/paths.h"
#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"
#include "helpers/version_order.h"
#include "package/ui_texts.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

// The values of the record, in the order they are written: below the App Paths key (0) or the
// Uninstall key (1), a text or a number (REG_DWORD), which of WriteInstallRecord's texts, and the
// value's name.
enum RecordText : uint8_t {
  kMainPath, kFolder, kName, kStartMenu, kDesktopLink, kAppData, kFileList, kUninstall, kQuietUninstall, kVersion,
  kSizeInKB, kDate, kOne,
  kPublisher, kAboutUrl, kSupportUrl,  // the extension record's
  kLanguage
};
struct RecordValue {
  uint8_t key;
  bool number;
  RecordText text;
  const char* name;
};
constexpr RecordValue kRecordValues[] = {
    {0, false, kMainPath, ""},
    {0, false, kFolder, "Path"},
    {0, false, kName, "Displayname"},
    {0, false, kStartMenu, "Startpath"},
    {0, false, kDesktopLink, "Desktop"},
    {0, false, kAppData, "AppData"},
    // The list of installed files in the installed folder: the uninstaller removes what it names.
    {0, false, kFileList, "Files"},
    {1, false, kName, "DisplayName"},
    {1, false, kUninstall, "UninstallString"},
    // What Apps & Features shows and what deployment tools run.
    {1, false, kQuietUninstall, "QuietUninstallString"},
    {1, false, kVersion, "DisplayVersion"},
    // From the extension record: what winget and Apps & Features match and link to.
    {1, false, kPublisher, "Publisher"},
    {1, false, kAboutUrl, "URLInfoAbout"},
    {1, false, kSupportUrl, "HelpLink"},
    {1, false, kMainPath, "DisplayIcon"},
    {1, false, kFolder, "InstallLocation"},
    {1, true, kSizeInKB, "EstimatedSize"},
    {1, false, kDate, "InstallDate"},
    {1, true, kOne, "NoModify"},
    {1, true, kOne, "NoRepair"},
    // The texts of the language the product was installed in, which its uninstaller speaks.
    {0, false, kLanguage, "Language"},
};

}  // namespace

namespace {

std::string Cut(const std::string& text) { return text.size() > 255 ? text.substr(0, 255) : text; }

// A name that is empty or holds nothing but separators and blanks: as a registry key below the
// App Paths or Uninstall key it would name that key itself.
bool IsBlankName(const std::string& name) { return name.find_first_not_of("\\/ ") == std::string::npos; }

}  // namespace

Result InstallRecord::Read(const InstallScope& scope, const std::string& exe) {
  // The record starts empty: every field below (a check that none is missed).
  static_assert(sizeof(InstallRecord) == 11 * sizeof(std::string), "a field of InstallRecord is not read");
  *this = {};
  mainExe = Cut(exe);
  Result read;
  // Without a name the keys below would be the App Paths key itself.
  if (IsBlankName(mainExe)) return read;
  const std::string key = kAppPathsKey + mainExe;
  // Reads value name of keyPath into field; the first failure is the error. Names that are shown
  // or make key names are cut to 255 characters.
  auto value = [&](std::string& field, HKEY root, const std::string& keyPath, const char* name, bool cut = false) {
    Result text = ReadRegistryString(root, keyPath, name, "", scope.view);
    if (read.ok()) read.error = text.error;
    field = cut ? Cut(text.value) : std::move(text.value);
  };
  const HKEY root = scope.RecordRoot();
  value(programName, root, key, "Displayname", true);
  value(installRoot, root, key, "Path");
  value(startMenuFolder, root, key, "Startpath", true);
  value(appDataFolder, root, key, "AppData", true);
  value(desktop, root, key, "desktop");
  value(fileExtension, root, key, "fileassociations");
  if (!fileExtension.empty()) value(fileClass, HKEY_CLASSES_ROOT, fileExtension, "");
  value(fileList, root, key, "Files");
  value(owned, root, key, "Owned");
  // Only an upgrade compares versions: one that cannot be read is none.
  if (!IsBlankName(programName)) version = ReadRecordString(scope, kUninstallKey + programName, "DisplayVersion").value;
  return read;
}

bool InstallRecord::Exists() const { return !installRoot.empty() && !IsBlankName(programName); }

bool InstallRecord::IsOf(const std::string& product) const {
  return Exists() && SameTextIgnoringCase(Cut(product), programName);
}

InstallRecord EarlierInstallation(const InstallScope& scope, const InstallTexts& texts) {
  InstallRecord earlier;
  // A value that cannot be read is taken as none.
  static_cast<void>(earlier.Read(scope, texts.MainExe()));
  return earlier;
}

Result RecordQuestion(const InstallTexts& texts, const InstallRecord& earlier, bool allowDowngrade) {
  if (earlier.IsOf(texts.ProgramName()))
    return {"", allowDowngrade || !IsOlderVersion(texts.Version().c_str(), earlier.version.c_str())
                    ? ""
                    : FormatText(downgrade, texts.ProgramName(), earlier.version, texts.Version())};
  if (earlier.programName.empty() || earlier.installRoot.empty()) return {};
  return {"", FormatText(other_product, texts.MainExe(), earlier.programName, texts.ProgramName())};
}

std::string ReadRecordedLanguage(const InstallScope& scope, const std::string& mainExe) {
  // Only the texts depend on it: a value that cannot be read leaves English, and so does a name
  // longer than a record's (Read cuts it to find the record).
  return ReadRecordString(scope, kAppPathsKey + mainExe, "Language").value;
}

std::string tinstallengine::UninstallerFolder() const { return Scope.perUser ? InstallDir : GetWindowsDir(); }

std::string tinstallengine::UninstallerPath() const { return AddBackslash(UninstallerFolder()) + "kestrun.exe"; }

Result tinstallengine::WriteInstallRecord() {
  const Result desktop = GetDesktopFolder();
  if (!desktop.ok()) return desktop;
  RegFile = std::make_unique<TRegIniFile>("");
  RegFile->SetRootKey(Scope.RecordRoot(), Scope.view);
  const std::string mainExe = texts_.MainExe();
  const std::string programName = texts_.ProgramName();
  const std::string keys[] = {kAppPathsKey + mainExe, kUninstallKey + programName};
  const std::string mainPath = AddBackslash(InstallDir) + mainExe;
  const std::string uninstallCommand = UninstallCommand(UninstallerPath(), mainExe, programName, Scope);
  char number[12];
  // In RecordText's order; a number in decimal, as the log shows it.
  const std::string texts[] = {mainPath,
                               InstallDir,
                               programName,
                               texts_.StartMenuFolder(),
                               AddBackslash(desktop.value) + StripInvalidNameChars(programName) + ".lnk",
                               texts_.AppDataFolder(),
                               listName_,
                               uninstallCommand,
                               uninstallCommand + " /S",
                               texts_.Version(),
                               _ultoa(static_cast<unsigned long>((InstalledBytes + 1023) / 1024), number, 10),
                               LocalDateDigits(),
                               "1",
                               texts_.Text[InstallTexts::kPublisher],
                               texts_.Text[InstallTexts::kAboutUrl],
                               texts_.Text[InstallTexts::kSupportUrl],
                               RecordedLanguage()};

  // Every value is saved first, so that a failed or cancelled run can put the earlier record back.
  // The first value that cannot be written ends the record.
  for (const RecordValue& value : kRecordValues) {
    const std::string& key = keys[value.key];
    const std::string& text = texts[value.text];
    // A package without a version, publisher or link has none: only the Uninstall key's values can
    // be empty.
    if (value.key == 1 && text.empty()) continue;
    Journal.SaveRegistryValue(Scope.RecordRoot(), key, value.name);
    const Result written = value.number ? RegFile->WriteInteger(key, value.name, std::strtoul(text.c_str(), nullptr, 10))
                                        : RegFile->WriteString(key, value.name, text);
    if (!written.ok()) {
      CurrentPath = key;
      RegFile.reset();
      return written;
    }
    const char* quote = value.number ? "" : "\"";
    // The language's texts are the record's alone: the log names the language by its code.
    const std::string_view logged =
        value.text == kLanguage ? std::string_view(text).substr(0, text.find(kRecordSeparator)) : std::string_view(text);
    LogLine({"Registry value: ", Scope.RootName(), key, "\\", value.name, " = ", quote, logged, quote});
  }
  RegFile.reset();
  return {};
}

Result tinstallengine::WriteOwnership() {
  std::string owned = ownedLinks_;
  const std::string folder = RemoveBackslash(InstallDir);
  const std::string prefix = folder + "\\";
  auto add = [&owned](char kind, const std::string& path) {
    const std::string entry = kind + path;
    // Each once: an upgrade makes the same shortcuts again.
    if (("|" + owned + "|").find("|" + entry + "|") == std::string::npos) owned += (owned.empty() ? "" : "|") + entry;
  };
  // Folders made outside the installed folder and its parents (which its list names): the group.
  for (const std::string& made : Journal.CreatedFolders())
    if (!SameTextIgnoringCase(made, folder) && !SameTextIgnoringCase(made.substr(0, prefix.size()), prefix) &&
        !IsParentFolder(made, folder))
      add('D', made);
  // What an earlier installation of this product made stays the product's while it is there. Its
  // record, of an earlier Kestrin, may not say what it made: its group then, when it is one the
  // product may own.
  const std::string& earlier = own_ ? earlierRecord_.owned : "";
  bool appData = false;
  for (std::size_t start = 0; start < earlier.size();) {
    std::size_t end = earlier.find('|', start);
    if (end == std::string::npos) end = earlier.size();
    const std::string entry = earlier.substr(start, end - start);
    start = end + 1;
    if (entry == "A") appData = true;
    else if (entry.size() > 1 && (entry[0] == 'L' || entry[0] == 'D') &&
             GetFileAttributesW(Widen(entry.substr(1)).c_str()) != INVALID_FILE_ATTRIBUTES)
      add(entry[0], entry.substr(1));
  }
  if (own_ && earlier.empty() && !texts_.StartMenuFolder().empty() &&
      detail::FolderExists(RemoveBackslash(GroupFolder)) && !IsSharedFolder(GroupFolder))
    add('D', RemoveBackslash(GroupFolder));
  const std::string& appDataName = texts_.AppDataFolder();
  if (!appDataName.empty()) {
    const Result appDataRoot = GetAppDataFolder();
    if (appData || (appDataRoot.ok() && !appDataRoot.value.empty() &&
                    !detail::FolderExists(AddBackslash(appDataRoot.value) + appDataName)))
      add('A', "");
  }

  const std::string key = kAppPathsKey + texts_.MainExe();
  Journal.SaveRegistryValue(Scope.RecordRoot(), key, "Owned");
  TRegIniFile registry("");
  registry.SetRootKey(Scope.RecordRoot(), Scope.view);
  const Result written = registry.WriteString(key, "Owned", owned);
  if (!written.ok()) CurrentPath = key;
  else
    LogLine({"Registry value: ", Scope.RootName(), key,
             "\\Owned = \"", owned, "\""});
  return written;
}

}  // namespace kestrin

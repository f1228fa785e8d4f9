// The installation record: the main executable's App Paths key, which also keeps what the
// uninstaller needs, and the product's entry among the installed programs (Apps & Features).
#include "engine/install_engine.h"
#include "engine/uninstall_command.h"
#include "helpers/file_list.h"
#include "helpers/install_log.h"
#include "helpers/paths.h"
#include "helpers/system_locations.h"

namespace kestrin {

namespace {

constexpr char kAppPathsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr char kUninstallKey[] = "software\\microsoft\\windows\\currentversion\\uninstall\\";

}  // namespace

Result tinstallengine::WriteInstallRecord() {
  const Result desktop = GetDesktopFolder();
  if (!desktop.ok()) return desktop;
  RegFile = std::make_unique<TRegIniFile>("");
  RegFile->SetRootKey(HKEY_LOCAL_MACHINE);
  // Each key text is built afresh from the settings for every value, as written.
  auto appPaths = [this] { return kAppPathsKey + texts_.MainExe(); };
  auto uninstall = [this] { return kUninstallKey + texts_.ProgramName(); };
  const std::string mainExe = texts_.MainExe();
  const std::string programName = texts_.ProgramName();

  // Every value is saved first, so that a failed or cancelled run can put the earlier record back.
  // The first value that cannot be written ends the record.
  Result written;
  auto write = [&](const std::string& key, const char* name, const std::string& value) {
    if (!written.ok()) return;
    Journal.SaveRegistryValue(HKEY_LOCAL_MACHINE, key, name);
    written = RegFile->WriteString(key, name, value);
    if (written.ok()) LogLine({"Registry value: HKEY_LOCAL_MACHINE\\", key, "\\", name, " = \"", value, "\""});
  };
  auto writeNumber = [&](const std::string& key, const char* name, uint32_t value) {
    if (!written.ok()) return;
    Journal.SaveRegistryValue(HKEY_LOCAL_MACHINE, key, name);
    written = RegFile->WriteInteger(key, name, value);
    if (written.ok()) LogLine({"Registry value: HKEY_LOCAL_MACHINE\\", key, "\\", name, " = ", std::to_string(value)});
  };
  const std::string mainPath = AddBackslash(InstallDir) + mainExe;
  const std::string uninstallCommand = UninstallCommand(AddBackslash(GetWindowsDir()) + "kestrun.exe", mainExe);
  write(appPaths(), "", mainPath);
  write(appPaths(), "Path", InstallDir);
  write(appPaths(), "Displayname", programName);
  write(appPaths(), "Startpath", texts_.StartMenuFolder());
  write(appPaths(), "Desktop", AddBackslash(desktop.value) + StripInvalidNameChars(programName) + ".lnk");
  write(appPaths(), "AppData", texts_.AppDataFolder());
  // The list of installed files in the installed folder: the uninstaller removes what it names.
  write(appPaths(), "Files", kFileListName);
  write(uninstall(), "DisplayName", programName);
  write(uninstall(), "UninstallString", uninstallCommand);
  // What Apps & Features shows and what deployment tools run.
  write(uninstall(), "QuietUninstallString", uninstallCommand + " /S");
  const std::string version = texts_.Version();
  if (!version.empty()) write(uninstall(), "DisplayVersion", version);
  write(uninstall(), "DisplayIcon", mainPath);
  write(uninstall(), "InstallLocation", InstallDir);
  writeNumber(uninstall(), "EstimatedSize", uint32_t((InstalledBytes + 1023) / 1024));
  write(uninstall(), "InstallDate", LocalDateDigits());
  writeNumber(uninstall(), "NoModify", 1);
  writeNumber(uninstall(), "NoRepair", 1);
  RegFile.reset();
  return written;
}

}  // namespace kestrin

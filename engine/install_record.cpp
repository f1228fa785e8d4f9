// The installation record: the main executable's App Paths key, which also keeps what the
// uninstaller needs, and the product's entry among the installed programs.
#include "engine/install_engine.h"
#include "engine/uninstall_command.h"
#include "helpers/paths.h"
#include "helpers/system_locations.h"

namespace kestrin {

namespace {

constexpr char kAppPathsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr char kUninstallKey[] = "software\\microsoft\\windows\\currentversion\\uninstall\\";

}  // namespace

void tinstallengine::WriteInstallRecord() {
  RegFile = std::make_unique<TRegIniFile>("");
  RegFile->SetRootKey(HKEY_LOCAL_MACHINE);
  // Each key text is built afresh from the settings for every value, as written.
  auto appPaths = [this] { return kAppPathsKey + ReadShortString(info_.MainExe); };
  auto uninstall = [this] { return kUninstallKey + ReadShortString(info_.ProgramName); };
  const std::string mainExe = ReadShortString(info_.MainExe);
  const std::string programName = ReadShortString(info_.ProgramName);

  RegFile->WriteString(appPaths(), "", AddBackslash(InstallDir) + mainExe);
  RegFile->WriteString(appPaths(), "Path", InstallDir);
  RegFile->WriteString(appPaths(), "Displayname", programName);
  RegFile->WriteString(appPaths(), "Startpath", ReadShortString(info_.StartMenuFolder));
  RegFile->WriteString(appPaths(), "Desktop",
                       AddBackslash(GetDesktopFolder()) + StripInvalidNameChars(programName) + ".lnk");
  RegFile->WriteString(appPaths(), "AppData", ReadShortString(info_.AppDataFolder));
  RegFile->WriteString(uninstall(), "DisplayName", programName);
  RegFile->WriteString(uninstall(), "UninstallString",
                       UninstallCommand(AddBackslash(GetWindowsDir()) + "kestrun.exe", mainExe));
  RegFile.reset();
}

}  // namespace kestrin

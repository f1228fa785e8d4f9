// The Start menu group with the main, extra and uninstall shortcuts, and the desktop shortcut.
// Link file names keep the caption as given, less the characters a file name may not hold; the
// descriptions are the trimmed captions.
#include "engine/install_engine.h"
#include "engine/uninstall_command.h"
#include "helpers/install_log.h"
#include "helpers/paths.h"
#include "helpers/shell_actions.h"
#include "helpers/system_locations.h"
#include "helpers/write_gate.h"
#include "package/name_rule.h"
#include "package/windows_folder_names.h"
#include "package/ui_texts.h"

namespace kestrin {

Result tinstallengine::CreateShortcuts() {
  const Result startMenu = GetCommonStartMenu(Scope);
  if (!startMenu.ok()) return startMenu;
  const Result desktop = GetDesktopFolder();
  if (!desktop.ok()) return desktop;
  const std::string mainExe = texts_.MainExe();
  const std::string programName = texts_.ProgramName();
  const std::string target = AddBackslash(InstallDir) + mainExe;
  const std::string workingFolder = RemoveBackslash(InstallDir);

  // Each link file (in linkFolder, named after the caption) is claimed first: one that was there is
  // kept aside until the run ends, and a failed or cancelled run removes the new one. The first
  // shortcut that cannot be made (its place taken by a folder, the shell unable to save it) ends
  // the step and fails the run: a shortcut is logged only once its file is written.
  Result made;
  auto shortcut = [&](const std::string& linkTarget, const std::string& arguments, const std::string& description,
                      const std::string& folder, const std::string& linkFolder, const std::string& caption) {
    if (!made.ok()) return;
    const std::string linkFile = linkFolder + StripInvalidNameChars(caption) + ".lnk";
    CurrentPath = linkFile;
    made = Journal.ClaimFile(linkFile) ? CreateShortcut(linkTarget, arguments, description, folder, linkFile)
                                       : Result{"", kUnableToCreateFile};
    if (!made.ok()) return;
    LogLine({"Shortcut: ", linkFile, " -> ", linkTarget, arguments.empty() ? "" : " ", arguments});
    ownedLinks_ += (ownedLinks_.empty() ? "L" : "|L") + linkFile;
  };
  const std::string description = TrimName(programName);
  // A group that would lead out of the Programs folder gets no shortcuts; a group folder that
  // cannot be made fails the step, and so does one that is a folder of Windows' own or of many
  // programs (Startup), or lies through a link below Programs: the product could not own it.
  const std::string group = texts_.StartMenuFolder();
  const std::string programs = AddBackslash(RemoveBackslash(startMenu.value) + "\\Programs");
  GroupFolder = AddBackslash(RemoveBackslash(programs) + group);
  if (group.empty() || CheckPath(group, PathForm::Group) == NameFault::None) {
    CurrentPath = GroupFolder;
    std::string clear;
    if (!group.empty() && (BeginsWithWindowsFolder(group) || IsSharedFolder(GroupFolder) ||
                           !ReachedWithoutLink(programs, GroupFolder.substr(programs.size()), clear)))
      made = {"", kSharedGroup};
    else if (!Journal.ForceFolder(GroupFolder))
      made = {"", kUnableToCreateFolder};
    shortcut(target, "", description, workingFolder, GroupFolder, programName);
    for (int i = 0; i < 6; ++i) {
      const std::string file = texts_.ExtraFile(i);
      if (file.empty()) break;
      const std::string caption = texts_.ExtraName(i);
      shortcut(AddBackslash(InstallDir) + file, "", TrimName(caption), workingFolder, GroupFolder, caption);
    }
    const std::string uninstallerFolder = UninstallerFolder();
    const std::string uninstallCaption = FormatText(uninstall_shortcut, description);
    shortcut(AddBackslash(uninstallerFolder) + "kestrun.exe", UninstallArguments(mainExe, programName, Scope), uninstallCaption,
             uninstallerFolder, GroupFolder, uninstallCaption);
  }
  shortcut(target, "", description, workingFolder, AddBackslash(desktop.value), programName);
  return made;
}

}  // namespace kestrin

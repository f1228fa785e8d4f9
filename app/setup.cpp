// Program entry of setup.exe: the command line, then either the silent run (/S) or the application
// object with the main form, the folder chooser and the message loop. The process ends with the
// run's exit code when the loop ends, without waiting for an install engine that may still run.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include <cstdlib>

#include "app/unexpected_error.h"
#include "helpers/install_log.h"
#include "helpers/setup_switches.h"
#include "package/ui_texts.h"
#include "package/wide_text.h"
#include "platform/forms.h"
#include "run/exit_codes.h"
#include "run/install_place.h"
#include "silent/silent_setup.h"
#include "wizard/choosedir.h"
#include "wizard/mainunit.h"

namespace {

bool gSilent = false;

[[noreturn]] void End(int code) {
  char number[12];
  kestrin::LogLine({"Ended with exit code ", _ultoa(static_cast<unsigned long>(code), number, 10)});
  kestrin::CloseInstallLog();
  ExitProcess(UINT(code));
}

}  // namespace

void kestrin::StopOnUnexpectedError() {
  const char* message = UiText(unexpected_error);
  LogLine({"Error: ", message});
  if (!gSilent)
    MessageBoxW(nullptr, Widen(message).c_str(), Widen(UiText(caption_error)).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
  End(kExitFailed);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace kestrin;
  // The command line in UTF-16, split as Windows splits it, so a quoted name with blanks is one
  // argument; /D= reads the line itself. Inside, it is UTF-8 like all text.
  const std::string commandLine = Narrow(GetCommandLineW());
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments(split != nullptr && count > 1 ? std::size_t(count - 1) : 0);
  for (std::size_t k = 0; k < arguments.size(); ++k) arguments[k] = Narrow(split[k + 1]);
  // The copy that removes a per-user uninstaller once it has ended (install_place.h).
  if (count == 2 && lstrcmpiW(split[0], L"-rm") == 0) ExitProcess(RemoveUninstaller(split[1]) ? 0 : kExitBadCommandLine);
  LocalFree(split);
  const SetupSwitches switches = ParseSetupSwitches(arguments, commandLine);
  gSilent = switches.silent;
  // The log is opened once the run knows where it writes (see install_log.h); until then its lines
  // are kept, and a refused command line writes none.
  if (!switches.logFile.empty() && switches.error.empty()) KeepInstallLog(switches.logFile);
  LogLine({"Kestrin ", switches.uninstall ? "uninstaller" : "setup", " started: ", commandLine});
  LogLine({"Program: ", OwnProgramPath()});
  if (!switches.error.empty() || switches.help) {
    const bool refused = !switches.error.empty();
    if (refused) LogLine({"Error: ", switches.error});
    if (!gSilent)
      MessageBoxW(nullptr, Widen((refused ? switches.error + "\r\n\r\n" : "") + SetupSwitchesHelp()).c_str(), L"Kestrin",
                  MB_OK | MB_TASKMODAL | (refused ? MB_ICONERROR : MB_ICONINFORMATION));
    End(refused || gSilent ? kExitBadCommandLine : kExitSuccess);
  }
  if (gSilent) End(RunSilent(switches));

  Application.Initialize();
  Application.Title = "Kestrin";
  mainform = new Tmainform(switches);
  Application.CreateForm(mainform);
  dir = new Tdir;
  Application.CreateForm(dir);
  Application.Run();
  mainform->Run.End();
  End(Application.ExitCode);
}

// Program entry of setup.exe: the application object, the main form, the folder chooser and the
// message loop. The process ends when the loop ends, without waiting for an install engine that
// may still run (closing the wizard during an installation cancels it).
#include <windows.h>

#include "platform/forms.h"
#include "wizard/choosedir.h"
#include "wizard/mainunit.h"

// The default handler prints the type of an uncaught exception and pulls the C++ demangler into
// the program; setup.exe has no console to print to, so it says that it stops, and ends.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  MessageBoxA(nullptr, "Kestrin stopped because of an unexpected error.", "Error",
              MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
  ExitProcess(3);
}
}  // namespace __gnu_cxx

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace kestrin;
  Application.Initialize();
  Application.Title = "Kestrin";
  mainform = new Tmainform;
  Application.CreateForm(mainform);
  dir = new Tdir;
  Application.CreateForm(dir);
  Application.Run();
  ExitProcess(0);
}

// setup.exe's entry point, in place of the C runtime's start-up code (as small installers do):
// setup.exe takes its command line from Windows itself and ends through ExitProcess, so all it
// needs before WinMain is its static constructors.
#include <windows.h>

extern "C" void __main();  // runs the static constructors, once
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

// The static constructors register the matching destructors to run at exit. setup.exe always ends
// through ExitProcess, which runs none of them, and Windows frees what they would: they are not
// registered at all.
extern "C" int atexit(void (*)(void)) { return 0; }

extern "C" void WINAPI KestrinStart() {
  __main();
  ExitProcess(UINT(WinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineA(), SW_SHOWDEFAULT)));
}

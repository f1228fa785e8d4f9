// setup.exe's entry point, in place of the C runtime's start-up code (as small installers do):
// setup.exe takes its command line from Windows itself and ends through ExitProcess, so all it
// needs before WinMain is its static constructors.
#include <windows.h>

#include <cstddef>

// The linker's list of static constructors: a first word that is not a constructor, then the
// constructors, then a null pointer.
extern "C" void (*__CTOR_LIST__[])();
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

// The static constructors register the matching destructors to run at exit. setup.exe always ends
// through ExitProcess, which runs none of them, and Windows frees what they would: they are not
// registered at all.
extern "C" int atexit(void (*)(void)) { return 0; }

extern "C" void WINAPI KestrinStart() {
  // Last to first, the order the C runtime runs them in.
  std::size_t count = 0;
  while (__CTOR_LIST__[count + 1] != nullptr) ++count;
  for (std::size_t i = count; i >= 1; --i) __CTOR_LIST__[i]();
  // WinMain reads the command line itself, in UTF-16: no ANSI copy is passed.
  ExitProcess(UINT(WinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOWDEFAULT)));
}

/* Kestrin Hello: says hello and where it was installed. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  char path[MAX_PATH] = "";
  char text[MAX_PATH + 64];
  (void)instance, (void)previous, (void)commandLine, (void)show;
  GetModuleFileNameA(NULL, path, MAX_PATH);
  wsprintfA(text, "Hello from Kestrin Hello!\n\nInstalled as %s", path);
  MessageBoxA(NULL, text, "Kestrin Hello", MB_OK | MB_ICONINFORMATION);
  return 0;
}

#include "wizard/verify_window.h"

#include <windows.h>

#include <string>

#include "package/ui_texts.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

constexpr DWORD kQuietMs = 500;  // a check shorter than this shows nothing

// A borderless box in the middle of the screen with one line of text.
HWND MakeWindow() {
  const int width = 260, height = 56;
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME |
                                    (LanguageIsRightToLeft() ? WS_EX_RTLREADING : 0),
                                L"STATIC", L"",
                                WS_POPUP | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE,
                                (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
                                width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window != nullptr) SendMessageW(window, WM_SETFONT, WPARAM(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  return window;
}

// The check's progress: the window appears once the check has taken kQuietMs.
struct Progress {
  DWORD start = GetTickCount();
  HWND window = nullptr;

  static void Show(void* context, int percent) {
    auto& self = *static_cast<Progress*>(context);
    if (self.window == nullptr && GetTickCount() - self.start < kQuietMs) return;
    if (self.window == nullptr) self.window = MakeWindow();
    if (self.window == nullptr) return;
    char number[24];
    // The message SetWindowTextW sends, and what UpdateWindow does: the program imports neither.
    SendMessageW(self.window, WM_SETTEXT, 0,
                 LPARAM(Widen(FormatText(verifying, _ui64toa(uint64_t(percent), number, 10))).c_str()));
    RedrawWindow(self.window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Keep the window answering while the check runs on this thread.
    MSG message;
    while (PeekMessageW(&message, self.window, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
};

}  // namespace

PackageCheck VerifyShowingProgress(PackageFileHandle& file, const TInstallInfo& info, int64_t packageEnd) {
  Progress progress;
  const PackageCheck result = CheckWholePackage(file, info, packageEnd, &Progress::Show, &progress);
  if (progress.window != nullptr) DestroyWindow(progress.window);
  return result;
}

}  // namespace kestrin

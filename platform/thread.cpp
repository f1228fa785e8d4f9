/*
 * Runs worker threads and carries their calls over to the UI thread. A worker in SynchronizeCall
 * posts a PostedCall to the hidden window and blocks on its own event; SyncWindowProc runs the
 * call and sets that event. Two globals, the window and its thread's id, decide whether a call is
 * posted or run directly, and how WaitFor waits. The window must be made on the thread that will
 * dispatch its messages.
 */
#include "platform/thread.h"

namespace kestrin {

namespace {

constexpr UINT kRunCall = WM_APP + 0x4B;  // wParam: the function, lParam: its context
HWND gSyncWindow = nullptr;
DWORD gSyncThread = 0;

struct PostedCall {
  void (*run)(void*);
  void* context;
  HANDLE done;
};

LRESULT CALLBACK SyncWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunCall) {
    auto* call = reinterpret_cast<PostedCall*>(lParam);
    call->run(call->context);
    // The call lies on the waiting worker's stack, so it must not be touched after this.
    SetEvent(call->done);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Runs the synchronised calls waiting for the UI thread, and nothing else.
void RunPendingCalls() {
  MSG message;
  while (PeekMessageW(&message, gSyncWindow, kRunCall, kRunCall, PM_REMOVE)) DispatchMessageW(&message);
}

}  // namespace

bool InitSynchronizeWindow() {
  if (gSyncWindow != nullptr) return true;
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = SyncWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"KestrinSynchronize";
  RegisterClassW(&windowClass);
  gSyncWindow = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
  gSyncThread = GetCurrentThreadId();
  return gSyncWindow != nullptr;
}

void DoneSynchronizeWindow() {
  if (gSyncWindow != nullptr) DestroyWindow(gSyncWindow);
  gSyncWindow = nullptr;
  gSyncThread = 0;
}

TThread::TThread() {
  notPaused_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  callDone_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  handle_ = CreateThread(nullptr, 0, &TThread::ThreadProc, this, CREATE_SUSPENDED, nullptr);
}

TThread::~TThread() {
  EndThread();
  // A thread never started is ended without running Execute: ThreadProc sees the request.
  if (!started_ && handle_ != nullptr) {
    Terminate();
    ResumeThread(handle_);
    WaitForSingleObject(handle_, INFINITE);
  }
  if (handle_ != nullptr) CloseHandle(handle_);
  CloseHandle(notPaused_);
  CloseHandle(callDone_);
}

void TThread::EndThread() {
  if (started_ && !Finished()) {
    Terminate();
    // A worker held at the pause gate must be let through, or the wait below would never end;
    // Terminate comes first so that it finds the request on waking.
    Continue();
    WaitFor();
  }
}

void TThread::Resume() {
  if (started_ || handle_ == nullptr) return;
  // Set before the thread runs, since ThreadProc skips Execute when it is false.
  started_ = true;
  ResumeThread(handle_);
}

void TThread::WaitFor() {
  if (handle_ == nullptr || !started_) return;
  if (GetCurrentThreadId() != gSyncThread) {
    WaitForSingleObject(handle_, INFINITE);
    return;
  }
  // A plain wait here would deadlock with a worker blocked in SynchronizeCall. A posted message
  // ends the wait with WAIT_OBJECT_0 + 1, so the loop runs pending calls and waits again.
  while (MsgWaitForMultipleObjects(1, &handle_, FALSE, INFINITE, QS_POSTMESSAGE) != WAIT_OBJECT_0)
    RunPendingCalls();
}

void TThread::Pause() { ResetEvent(notPaused_); }
void TThread::Continue() { SetEvent(notPaused_); }
void TThread::PauseGate() { WaitForSingleObject(notPaused_, INFINITE); }

void TThread::SynchronizeCall(void (*run)(void*), void* context) {
  PauseGate();
  if (gSyncWindow == nullptr || GetCurrentThreadId() == gSyncThread) {
    run(context);
    return;
  }
  PostedCall call{run, context, callDone_};
  // When the window is gone the program is ending: nothing is left to show the call to.
  if (!PostMessageW(gSyncWindow, kRunCall, 0, reinterpret_cast<LPARAM>(&call))) return;
  // Keeps call alive until it has run; the auto-reset event is then clear for the next one.
  WaitForSingleObject(callDone_, INFINITE);
}

DWORD WINAPI TThread::ThreadProc(void* self) {
  auto* thread = static_cast<TThread*>(self);
  if (thread->started_) thread->Execute();
  InterlockedExchange(&thread->finished_, 1);
  return 0;
}

}  // namespace kestrin

/*
 * Runs the work on a Win32 thread that gets the WorkerThread itself as its parameter and reads the
 * function and context from it.
 */
#include <windows.h>

#include "package/worker_thread.h"

namespace kestrin {

namespace {

DWORD WINAPI Run(LPVOID parameter) {
  const auto* thread = static_cast<const WorkerThread*>(parameter);
  thread->work_(thread->context_);
  return 0;
}

}  // namespace

bool WorkerThread::Start(void (*work)(void* context), void* context) {
  // Must come first: an earlier thread may not yet have read work_ and context_, which are
  // overwritten next.
  Join();
  work_ = work;
  context_ = context;
  handle_ = reinterpret_cast<intptr_t>(CreateThread(nullptr, 0, Run, this, 0, nullptr));
  // CreateThread gives null on failure, which leaves handle_ at 0 and Join with nothing to wait
  // for.
  return handle_ != 0;
}

void WorkerThread::Join() {
  if (handle_ == 0) return;
  HANDLE thread = reinterpret_cast<HANDLE>(handle_);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  handle_ = 0;
}

unsigned ProcessorCount() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  return system.dwNumberOfProcessors > 0 ? unsigned(system.dwNumberOfProcessors) : 1u;
}

}  // namespace kestrin

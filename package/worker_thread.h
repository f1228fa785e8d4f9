// A plain worker thread for the package layer: runs one function once and is joined. The package
// reader decodes solid groups on these, in setup.exe and in the tools alike.
#pragma once

#include <cstdint>

namespace kestrin {

class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread() { Join(); }

  // Runs work(context) on a new thread. False when no thread could be made: the caller then runs
  // the work itself.
  bool Start(void (*work)(void* context), void* context);
  // Waits until the work has ended; at once when none runs.
  void Join();

 private:
  intptr_t handle_ = 0;  // HANDLE on Windows, a std::thread* elsewhere

 public:
  // The work of the running thread; it lives in the object, which outlives the thread.
  void (*work_)(void* context) = nullptr;
  void* context_ = nullptr;
};

// How many processors the machine has (at least 1).
unsigned ProcessorCount();

}  // namespace kestrin

// The worker thread class: created suspended, started with Resume, asked to stop with Terminate
// (the thread looks at Terminated() where it chooses), paused and continued at gates it passes.
//
// A worker reaches the UI only through Synchronize, which hands a call to the UI thread (a message
// posted to a hidden window there) and waits until the UI thread has run it. The UI thread makes
// that window with InitSynchronizeWindow; without it, Synchronize runs calls directly on the
// calling thread (for tests and tools with no UI).
//
// Pause holds the worker at its next gate: every Synchronize passes one before it posts, and a
// worker may call PauseGate between units of work. A paused worker therefore never holds a pending
// synchronised call the UI thread would need while it waits.
#pragma once

#include <windows.h>

namespace kestrin {

// Makes the hidden window that runs synchronised calls; call once on the UI thread.
bool InitSynchronizeWindow();
void DoneSynchronizeWindow();

class TThread {
 public:
  TThread();  // created suspended
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // A thread that was started and has not finished is asked to terminate and waited for.
  virtual ~TThread();

  void Resume();  // starts the thread (once)
  void Terminate() { InterlockedExchange(&terminated_, 1); }
  bool Terminated() const { return terminated_ != 0; }
  bool Started() const { return started_; }
  bool Finished() const { return finished_ != 0; }
  // Waits until the thread has ended. On the UI thread, synchronised calls keep running meanwhile.
  void WaitFor();
  void Pause();
  void Continue();

 protected:
  virtual void Execute() = 0;
  // Runs method on the UI thread while this thread waits; passes the pause gate first.
  template <class T>
  void Synchronize(void (T::*method)()) {
    struct Call {
      static void Run(void* context) {
        auto* self = static_cast<Call*>(context);
        (self->object->*self->method)();
      }
      T* object;
      void (T::*method)();
    } call{static_cast<T*>(this), method};
    SynchronizeCall(&Call::Run, &call);
  }
  void PauseGate();
  // Asks a running thread to end and waits for it. A derived class calls this first in its
  // destructor, so its Execute never runs on a half-destroyed object.
  void EndThread();

 private:
  static DWORD WINAPI ThreadProc(void* self);
  void SynchronizeCall(void (*run)(void*), void* context);

  HANDLE handle_ = nullptr;
  HANDLE notPaused_ = nullptr;  // manual-reset event, set while not paused
  HANDLE callDone_ = nullptr;   // auto-reset event, set when a synchronised call has run
  volatile LONG terminated_ = 0;
  volatile LONG finished_ = 0;
  bool started_ = false;
};

}  // namespace kestrin

/*
 * Runs the work on a heap-allocated std::thread whose pointer is kept in handle_, where 0 means
 * there is nothing to join.
 */
#include <thread>

#include "package/worker_thread.h"

namespace kestrin {

bool WorkerThread::Start(void (*work)(void* context), void* context) {
  Join();
  try {
    handle_ = reinterpret_cast<intptr_t>(new std::thread(work, context));
  } catch (...) {
    // Join left handle_ at 0 and the throw skipped the assignment, so a later Join returns at
    // once.
    return false;
  }
  return true;
}

void WorkerThread::Join() {
  if (handle_ == 0) return;
  auto* thread = reinterpret_cast<std::thread*>(handle_);
  thread->join();
  delete thread;
  handle_ = 0;
}

unsigned ProcessorCount() {
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1u;
}

}  // namespace kestrin

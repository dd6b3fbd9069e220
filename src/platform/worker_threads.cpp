/*
 * Runs one function on several threads, or on the caller's.
 */
#include "platform/worker_threads.h"

#include <system_error>

namespace tolvu::platform {

WorkerThreads::WorkerThreads(int threads, const std::function<void()>& work) {
  for (int t = 0; t < threads; ++t) {
    try {
      threads_.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the ones started take all the work
    }
  }
  // Also reached when threads is zero or negative.
  if (threads_.empty()) work();
}

void WorkerThreads::join() {
  for (std::thread& thread : threads_) {
    // A repeated join, as from the destructor, finds nothing joinable.
    if (thread.joinable()) thread.join();
  }
}

}  // namespace tolvu::platform

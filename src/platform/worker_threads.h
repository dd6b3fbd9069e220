#pragma once
// A few threads that all run one function, each taking work from a shared
// counter until none is left, joined before they go out of scope.
#include <functional>
#include <thread>
#include <vector>

namespace tolvu::platform {

class WorkerThreads {
 public:
  // Starts up to `threads` threads running `work`. When not one can be
  // started, runs `work` on this thread before returning, so that the work
  // is done either way; fewer threads only take longer.
  WorkerThreads(int threads, const std::function<void()>& work);
  ~WorkerThreads() { join(); }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  void join();

 private:
  std::vector<std::thread> threads_;
};

}  // namespace tolvu::platform

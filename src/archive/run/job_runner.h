#pragma once
// The jobs of a run (one coded stream each) on a few threads, and the one
// place where the failures that end a stream early become a problem.
#include <atomic>
#include <cstddef>
#include <functional>
#include <new>

#include "platform/fatal_error.h"
#include "platform/worker_threads.h"
#include "tolvu/archive.h"

namespace tolvu {

// Runs body, reporting the failures that end a stream early (out of memory,
// a fatal error of a filter) to events; false when one happened.
template <typename Body>
bool guarded(ArchiveEvents& events, Body&& body) {
  try {
    body();
    return true;
  } catch (const std::bad_alloc&) {
    events.problem(make_problem(ErrorCode::out_of_memory));
  } catch (const FatalError& error) {
    events.problem(error.problem());
  }
  return false;
}

// Runs job(i) for every i below count, each once, on up to `threads`
// threads taking the next job as they finish one; joined by join() or at
// destruction.
class JobRunner {
 public:
  JobRunner(size_t count, int threads, std::function<void(size_t)> job)
      : count_(count), job_(std::move(job)), pool_(threads, [this] {
          for (size_t i; (i = next_.fetch_add(1)) < count_;) job_(i);
        }) {}
  void join() { pool_.join(); }

 private:
  size_t count_;
  std::function<void(size_t)> job_;
  std::atomic<size_t> next_{0};
  platform::WorkerThreads pool_;
};

}  // namespace tolvu

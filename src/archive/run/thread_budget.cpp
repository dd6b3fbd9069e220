#include "archive/run/thread_budget.h"

#include "codec/level_memory.h"

namespace tolvu {

uint64_t level_memory_bytes(int level) {
  // The measured peak of one codec, the figure the usage text prints.
  return static_cast<uint64_t>(level_memory_mb(level)) << 20;
}

int threads_to_use(int requested, int level, int processors, uint64_t memory_bytes) {
  int threads = requested > 0 ? requested : processors;
  if (threads < 1) threads = 1;
  if (memory_bytes > 0) {
    const uint64_t fit = (memory_bytes / 2) / level_memory_bytes(level);
    if (fit < static_cast<uint64_t>(threads)) threads = fit > 0 ? static_cast<int>(fit) : 1;
  }
  return threads;
}

}  // namespace tolvu

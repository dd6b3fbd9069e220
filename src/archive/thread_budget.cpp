/*
 * Chooses how many threads to run, capped so that their memory at the level fits in half of
 * memory_bytes, where 0 means no cap.
 */
#include "archive/thread_budget.h"

namespace tolvu {

uint64_t level_memory_bytes(int level) {
  // Measured peaks per level, rounded up; level 0 codes nothing.
  static constexpr uint64_t kMegabytes[10] = {1, 21, 28, 42, 120, 225, 450, 900, 1800, 3600};
  const int clamped = level < 0 ? 0 : level > 9 ? 9 : level;
  return kMegabytes[clamped] << 20;
}

int threads_to_use(int requested, int level, int processors, uint64_t memory_bytes) {
  int threads = requested > 0 ? requested : processors;
  if (threads < 1) threads = 1;
  if (memory_bytes > 0) {
    // With 8 GiB at level 8, 4096 / 1800 leaves 2 threads.
    const uint64_t fit = (memory_bytes / 2) / level_memory_bytes(level);
    if (fit < static_cast<uint64_t>(threads)) threads = fit > 0 ? static_cast<int>(fit) : 1;
  }
  return threads;
}

}  // namespace tolvu

#pragma once
#include <cstdint>

namespace tolvu {

// Bytes one codec of the level takes at most (its tables and history).
uint64_t level_memory_bytes(int level);

// Threads to code with: requested (0 = one per processor), at least 1, and
// no more than fit in half of memory_bytes at the level's memory each (no
// limit when memory_bytes is 0, unknown).
int threads_to_use(int requested, int level, int processors, uint64_t memory_bytes);

}  // namespace tolvu

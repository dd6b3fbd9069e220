#pragma once
#include <cstdint>

namespace tolvu {

// Peak memory of one codec at each level, in MB, as measured (the larger of
// compressing and extracting the Calgary corpus, whose 3 MB fill every table
// the level makes). Compression and extraction need the same; inputs under
// 1 MB take less.
inline constexpr int kLevelMemoryMb[10] = {16, 41, 47, 58, 130, 215, 386, 730, 1419, 2795};

inline int level_memory_mb(int level) { return kLevelMemoryMb[level < 0 ? 0 : (level > 9 ? 9 : level)]; }

}  // namespace tolvu

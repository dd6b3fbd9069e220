#pragma once
#include <cstdint>
#include <cstdio>

namespace tolvu {

// Every 16384 bytes: the byte index, overwritten in place by backspaces.
inline void show_progress(int32_t i) {
  if (i > 0 && (i & 0x3FFF) == 0) {
    std::printf("%10d \b\b\b\b\b\b\b\b\b\b\b", i);
    std::fflush(stdout);
  }
}

}  // namespace tolvu

#pragma once
#include <cstdio>

// Byte-at-a-time stream access without the per-call lock of getc/putc: the
// whole program runs on one thread.
namespace tolvu::platform {

#if defined(__unix__) || defined(__APPLE__)
inline int read_byte(std::FILE* f) { return getc_unlocked(f); }
inline int write_byte(int c, std::FILE* f) { return putc_unlocked(c, f); }
#else
inline int read_byte(std::FILE* f) { return std::getc(f); }
inline int write_byte(int c, std::FILE* f) { return std::putc(c, f); }
#endif

}  // namespace tolvu::platform

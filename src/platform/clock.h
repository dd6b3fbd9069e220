#pragma once
#include <cstdint>

namespace tolvu::platform {

// Milliseconds on a monotonic clock; only differences are meaningful.
int64_t clock_ms();

}  // namespace tolvu::platform

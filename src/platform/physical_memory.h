#pragma once
#include <cstdint>

namespace tolvu::platform {

// Bytes of physical memory, 0 when the system cannot tell.
int64_t physical_memory_bytes();

}  // namespace tolvu::platform

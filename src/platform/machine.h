#pragma once
#include <cstdint>

namespace tolvu::platform {

// Processors the program may run threads on; at least 1.
int processor_count();

// Bytes of physical memory, or 0 when the system does not say.
uint64_t physical_memory_bytes();

}  // namespace tolvu::platform

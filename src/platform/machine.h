#pragma once
#include <cstdint>
#include <string_view>

namespace tolvu::platform {

// Processors the program may run threads on: those of its CPU affinity
// mask, no more than its cgroup's CPU quota allows; at least 1.
int processor_count();

// The processors a cgroup v2 cpu.max text ("quota period", quota "max"
// when there is none) allows: quota / period rounded up, at least 1; 0 when
// it sets no limit or cannot be read.
int cgroup_v2_processors(std::string_view cpu_max);

// The same for cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us texts
// (a quota of -1: no limit).
int cgroup_v1_processors(std::string_view quota_us, std::string_view period_us);

// Bytes of physical memory, or 0 when the system does not say.
uint64_t physical_memory_bytes();

}  // namespace tolvu::platform

/*
 * Works out how many processors the program may use and how much memory the machine has.
 * processor_count starts from the CPU affinity mask, falls back to the hardware count, and lowers
 * the result to the cgroup's quota. Quota text goes from read_small_file through leading_number to
 * quota_processors, where 0 stands for no limit.
 */
#include "platform/machine.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace tolvu::platform {

namespace {

// The leading decimal number of text after blanks, or -1 when there is none
// (or it overflows).
int64_t leading_number(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  int64_t value = 0;
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    // Stops while value * 10 + 9 still fits, so the next line cannot overflow.
    if (value > (INT64_MAX - 9) / 10) return -1;
    value = value * 10 + (text[digits] - '0');
    ++digits;
  }
  text.remove_prefix(digits);
  if (digits == 0) return -1;
  return negative ? -value : value;
}

int quota_processors(int64_t quota, int64_t period) {
  if (quota <= 0 || period <= 0) return 0;
  // Rounded up: a quota of 150000 over a period of 100000 gives (150000 + 99999) / 100000 = 2.
  const int64_t count = (quota + period - 1) / period;
  return static_cast<int>(std::clamp<int64_t>(count, 1, 1 << 20));
}

// Reads at most 256 bytes. A file that cannot be opened gives the same empty string as an empty
// one, which sends cgroup_processors on to the next place.
std::string read_small_file(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return {};
  char buffer[256];
  const size_t got = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  return std::string(buffer, got);
}

// The processors the cgroup's CPU quota allows, 0 when none is set.
int cgroup_processors() {
  const std::string v2 = read_small_file("/sys/fs/cgroup/cpu.max");
  if (!v2.empty()) return cgroup_v2_processors(v2);
  for (const char* dir : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
    const std::string quota = read_small_file((std::string(dir) + "/cpu.cfs_quota_us").c_str());
    const std::string period = read_small_file((std::string(dir) + "/cpu.cfs_period_us").c_str());
    if (!quota.empty() && !period.empty()) return cgroup_v1_processors(quota, period);
  }
  return 0;
}

}  // namespace

int cgroup_v2_processors(std::string_view cpu_max) {
  std::string_view rest = cpu_max;
  const int64_t quota = leading_number(rest);  // "max" reads as no number: no limit
  const int64_t period = leading_number(rest);
  return quota_processors(quota, period);
}

int cgroup_v1_processors(std::string_view quota_us, std::string_view period_us) {
  return quota_processors(leading_number(quota_us), leading_number(period_us));
}

int processor_count() {
  int count = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 asks about the calling thread; a failure leaves count at 0 for the fallback below.
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  // More than CPU_SETSIZE processors (or no answer): the count of all.
  if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
  const int allowed = cgroup_processors();
  // 0 means no quota and must stay out of the min, or the result would fall to one processor.
  if (allowed > 0) count = std::min(count, allowed);
  return std::max(count, 1);
}

uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

}  // namespace tolvu::platform

/*
 * Multiplies the system's page count by its page size, giving 0 when either is not positive.
 */
#include "platform/physical_memory.h"

#include <unistd.h>

namespace tolvu::platform {

int64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<int64_t>(pages) * page_size;
}

}  // namespace tolvu::platform

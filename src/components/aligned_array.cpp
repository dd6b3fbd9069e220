/*
 * Asks Linux to back the whole 2 MB pages inside a large block with huge pages.
 */
#include "components/aligned_array.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tolvu::detail {

void advise_large_block(void* block, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr size_t kHugePage = size_t{2} << 20;
  if (bytes < 2 * kHugePage) return;
  const auto start = reinterpret_cast<uintptr_t>(block);
  // Rounds inward to stay inside the block: 5 MB starting at 1 MB is advised from 2 to 6 MB.
  const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (start + bytes) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace tolvu::detail

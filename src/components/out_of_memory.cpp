/*
 * Throws std::bad_alloc out of line, so callers need no exception header.
 */
#include "components/out_of_memory.h"

#include <new>

namespace tolvu {

void fail_out_of_memory() { throw std::bad_alloc(); }

}  // namespace tolvu

#include "components/out_of_memory.h"

#include <cstdio>
#include <cstdlib>

namespace tolvu {

void fail_out_of_memory() {
  std::fflush(stdout);
  std::fprintf(stderr, "Out of memory\n");
  std::exit(1);
}

}  // namespace tolvu

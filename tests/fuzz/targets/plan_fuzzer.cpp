// libFuzzer target: plan_entry (see ../fuzz_entries.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/entries/fuzz_entries.h"

// Passes each input to the entry function and turns a non-empty finding into an abort, which
// libFuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string finding = tolvu::fuzz::plan_entry({data, size});
  if (!finding.empty()) {
    std::fprintf(stderr, "finding: %s\n", finding.c_str());
    std::abort();
  }
  return 0;
}

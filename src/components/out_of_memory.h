#pragma once

namespace tolvu {

// The one fatal error of the modelling code: a table could not be had.
// Throws std::bad_alloc, which the archive layer turns into "Out of memory"
// and a failed run.
[[noreturn]] void fail_out_of_memory();

}  // namespace tolvu

#pragma once

namespace tolvu {

// The one fatal error of the modelling code: prints "Out of memory" and ends
// the process with exit code 1.
[[noreturn]] void fail_out_of_memory();

}  // namespace tolvu

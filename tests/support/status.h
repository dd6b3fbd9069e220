#pragma once
// Status and error codes printed by name in test failures.
#include <algorithm>
#include <ostream>
#include <vector>

#include "tolvu/problem.h"

namespace tolvu {

inline void PrintTo(ErrorCode code, std::ostream* out) { *out << error_name(code); }
inline void PrintTo(const Status& status, std::ostream* out) { *out << error_name(status.code); }

namespace test_support {

// Whether a run reported a problem of this code (codes as the events and
// reports of tests/support record them).
inline bool has_code(const std::vector<ErrorCode>& codes, ErrorCode code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace test_support
}  // namespace tolvu

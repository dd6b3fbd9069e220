#pragma once
// Status and error codes printed by name in test failures.
#include <ostream>

#include "tolvu/problem.h"

namespace tolvu {

inline void PrintTo(ErrorCode code, std::ostream* out) { *out << error_name(code); }
inline void PrintTo(const Status& status, std::ostream* out) { *out << error_name(status.code); }

}  // namespace tolvu

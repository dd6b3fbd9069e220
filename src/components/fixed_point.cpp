#include "components/fixed_point.h"

namespace tolvu::detail {

// Defined here once, so that the compile-time build runs in one unit only.
constinit const std::array<int16_t, 4096> logit_table = make_logit_table();
constinit const std::array<uint8_t, 65536> log16_table = make_log16_table();

}  // namespace tolvu::detail

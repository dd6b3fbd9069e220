#include "components/fixed_point.h"

namespace tolvu::detail {

const int32_t kLogisticKnots[33] = {
    1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,  310,  488,  747,  1101, 1546, 2047,
    2549, 2994, 3348, 3607, 3785, 3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};

int16_t logit_table[4096];
uint8_t log16_table[65536];

namespace {

// Built during static initialisation, before main looks at the command line.
struct TableBuilder {
  TableBuilder() {
    int next = 0;
    for (int x = -2047; x <= 2047; ++x) {
      const int v = logistic(x);
      for (int j = next; j <= v; ++j) logit_table[j] = static_cast<int16_t>(x);
      next = v + 1;
    }
    logit_table[4095] = 2047;

    uint32_t b = 14155776u;
    uint32_t d = 3;
    for (int x = 2; x < 65536; ++x) {
      b += 774541002u / d;
      log16_table[x] = static_cast<uint8_t>(b >> 24);
      d += 2;
    }
  }
};

const TableBuilder builder;

}  // namespace
}  // namespace tolvu::detail

#pragma once
#include <cstdint>

#include "components/bit_history.h"

namespace tolvu {

// Maps a bit-history state to a learned 16-bit probability. Learning is
// deferred: each call first learns the bit just coded into the entry the
// previous call returned.
class AdaptiveProbabilityTable {
 public:
  AdaptiveProbabilityTable() {
    for (int s = 0; s < 256; ++s) {
      int z = zeros(s), o = ones(s);
      if (z == 0) o *= 128;
      if (o == 0) z *= 128;
      table_[s] = static_cast<uint16_t>((o * 65536 + 65536) / (z + o + 2));
    }
  }

  int learn_then_lookup(int s, int coded_bit) {
    const int v = table_[last_index_];
    table_[last_index_] = static_cast<uint16_t>(v + ((coded_bit * 65536 - v + 128) >> 8));
    last_index_ = s;
    return table_[s];
  }

  int entry(int s) const { return table_[s]; }

 private:
  int32_t last_index_ = 0;
  uint16_t table_[256];  // inline: one table per context, looked up every bit
};

}  // namespace tolvu

#pragma once
#include <cstdint>

#include "components/bit_history.h"

namespace tolvu {

// Maps a bit-history state to a learned 16-bit probability. Learning is
// deferred: each call first learns the bit just coded into the entry the
// previous call returned.
class AdaptiveProbabilityTable {
 public:
  AdaptiveProbabilityTable() { fill_initial(table_); }

  // The starting probability of every state, for tables kept elsewhere.
  static void fill_initial(uint16_t* table) {
    for (int s = 0; s < 256; ++s) {
      int z = zeros(s), o = ones(s);
      if (z == 0) o *= 128;
      if (o == 0) z *= 128;
      table[s] = static_cast<uint16_t>((o * 65536 + 65536) / (z + o + 2));
    }
  }

  // The deferred learning step on a table kept elsewhere: last is the index
  // the previous call returned, and becomes s.
  static int learn_then_lookup(uint16_t* table, int32_t& last, int s, int coded_bit) {
    const int v = table[last];
    table[last] = static_cast<uint16_t>(v + ((coded_bit * 65536 - v + 128) >> 8));
    last = s;
    return table[s];
  }

  int learn_then_lookup(int s, int coded_bit) { return learn_then_lookup(table_, last_index_, s, coded_bit); }

  int entry(int s) const { return table_[s]; }

 private:
  int32_t last_index_ = 0;
  uint16_t table_[256];  // inline: one table per context, looked up every bit
};

}  // namespace tolvu

#pragma once
#include <cstdint>

#include "components/aligned_array.h"

namespace tolvu {

// A learned 16-bit probability per (small context, partial byte), indexed
// directly: rows of 256 entries.
class DirectProbabilityTable {
 public:
  explicit DirectProbabilityTable(int32_t n) : table_(n), row_mask_(static_cast<uint32_t>(n - 256)) {
    for (int32_t i = 0; i < n; ++i) table_[i] = 32768;
  }

  // Negative contexts keep the low bits of their two's complement.
  void set_context(int32_t x) { base_ = static_cast<int32_t>((static_cast<uint32_t>(x) * 256u) & row_mask_); }

  int learn_then_lookup(int coded_bit, int partial_byte) {
    const int v = table_[current_];
    table_[current_] = static_cast<uint16_t>(v + ((coded_bit * 65536 - v + 64) >> 7));
    current_ = base_ + partial_byte;
    return table_[current_];
  }

  int32_t base() const { return base_; }
  int entry(int32_t i) const { return table_[i]; }

 private:
  AlignedArray<uint16_t> table_;
  uint32_t row_mask_;
  int32_t base_ = 0;
  int32_t current_ = 0;
};

}  // namespace tolvu

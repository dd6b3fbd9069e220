#pragma once
#include <cstdint>

#include "components/aligned_array.h"
#include "components/fixed_point.h"

namespace tolvu {

// Secondary estimation: per context, 33 learned points along the logit axis
// (128 units apart) interpolated at the input. Learning is deferred to the
// next call, which first moves the two entries used last toward the bit.
class ProbabilityRefiner {
 public:
  explicit ProbabilityRefiner(int32_t contexts) : contexts_(contexts), table_(contexts * 33) {
    for (int j = 0; j < 33; ++j) table_[j] = static_cast<uint16_t>(16 * logistic((j - 16) * 128));
    for (int32_t c = 1; c < contexts; ++c) {
      for (int j = 0; j < 33; ++j) table_[c * 33 + j] = table_[j];
    }
  }

  int refine(int x, int c, int coded_bit) {
    // 65790 rather than 65536 so that a run of ones can reach 65535.
    const int g = coded_bit * 65790;
    const int v0 = table_[last_index_];
    const int v1 = table_[last_index_ + 1];
    table_[last_index_] = static_cast<uint16_t>(v0 + ((g - v0) >> 8));
    table_[last_index_ + 1] = static_cast<uint16_t>(v1 + ((g - v1) >> 8));
    last_index_ = ((x + 2048) >> 7) + 33 * c;
    const int w = x & 127;
    return (table_[last_index_] * (128 - w) + table_[last_index_ + 1] * w) >> 11;
  }

  int entry(int32_t i) const { return table_[i]; }

  // Starts loading the rows of contexts c and c + 1 (where the next call
  // will interpolate, whichever its input); changes nothing.
  void prefetch_pair(int c) const {
#if defined(__GNUC__)
    const char* row = reinterpret_cast<const char*>(&table_[33 * c]);
    __builtin_prefetch(row);
    __builtin_prefetch(row + 64);
    __builtin_prefetch(row + 131);
#else
    (void)c;
#endif
  }
  int32_t contexts() const { return contexts_; }

 private:
  int32_t last_index_ = 0;
  int32_t contexts_;
  AlignedArray<uint16_t> table_;
};

}  // namespace tolvu

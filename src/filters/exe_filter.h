#pragma once
#include "filters/filter.h"

namespace tolvu {

// x86 call/jump address transform: E8/E9 displacements become absolute
// targets so that repeated calls to one routine repeat byte for byte.
class ExeFilter final : public Filter {
 public:
  using Filter::Filter;
  void encode(std::FILE* source, int32_t size) override;
  int decode() override;

 private:
  int32_t position_ = -8;
  int32_t original_size_ = 0;
  int32_t window_count_ = 0;
  int32_t transform_end_ = 0;
  uint8_t window_[5] = {};
};

}  // namespace tolvu

#pragma once
#include <cstdint>

#include "filters/filter.h"

namespace tolvu {

// x86 call/jump address transform: E8/E9 displacements become absolute
// targets so that repeated calls to one routine repeat byte for byte.
//
// Stream: source size n (4 bytes, big-endian), transform end (4 bytes,
// big-endian), then the n source bytes with rewritten displacements.
// encode scans 64 KB blocks backwards; decode undoes the rewrites forwards
// through a five-byte window, lowest offset first, so at every offset both
// sides test the same opcode byte and the same top displacement byte.
class ExeFilter final : public Filter {
 public:
  using Filter::Filter;
  void encode(std::FILE* source, int32_t size) override;
  int decode() override;

 private:
  int32_t position_ = -8;  // -8..-1 while the header is read, then bytes taken in
  int32_t original_size_ = 0;
  int32_t window_count_ = 0;
  int32_t transform_end_ = 0;
  uint8_t window_[5] = {};  // [0] newest .. [4] oldest
};

}  // namespace tolvu

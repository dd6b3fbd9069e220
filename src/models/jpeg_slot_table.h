#pragma once
#include <cstdint>

#include "components/aligned_array.h"

namespace tolvu {

// Bit histories of the JPEG contexts: 9-byte slots, a 16-bit checksum and the
// seven states of a three-bit group (byte 2 for the first bit, 3 and 6 for the
// second after a 0 or a 1, 4/5 and 7/8 for the third). Buckets of eight slots
// are kept in most-recently-used order; byte 2 doubles as the priority that
// picks the victim when a bucket is full.
class JpegSlotTable {
 public:
  static constexpr int kSlotBytes = 9;
  static constexpr int kBucketSlots = 8;

  explicit JpegSlotTable(uint32_t slots);

  // Byte 2 of the front slot of h's bucket, found, claimed or replaced.
  uint8_t* lookup(uint32_t h);

  uint8_t* slot(uint32_t i) { return &bytes_[static_cast<int32_t>(i * kSlotBytes)]; }
  uint32_t slot_count() const { return mask_ + 1; }

 private:
  AlignedArray<uint8_t, 64> bytes_;
  uint32_t mask_;
};

}  // namespace tolvu

/*
 * Maps a context hash to a checksummed slot in a bucket of eight and moves that slot to the front,
 * so position records recency. Because other slots shift, a returned pointer belongs to its
 * context only until another lookup reorders the bucket.
 */
#include "models/jpeg_slot_table.h"

#include <cstring>

namespace tolvu {

// The mask acts as a modulus only if slots is a power of two.
JpegSlotTable::JpegSlotTable(uint32_t slots) : bytes_(static_cast<int32_t>(slots * kSlotBytes)), mask_(slots - 1) {}

uint8_t* JpegSlotTable::lookup(uint32_t h) {
  const uint32_t checksum = (h ^ (h >> 16)) & 0xFFFF;
  const uint8_t low = static_cast<uint8_t>(checksum);
  const uint8_t high = static_cast<uint8_t>(checksum >> 8);
  uint8_t* bucket = slot((h * kBucketSlots) & mask_);

  int found = -1;
  for (int i = 0; i < kBucketSlots; ++i) {
    uint8_t* s = bucket + i * kSlotBytes;
    if (s[2] == 0) {  // never learned a bit: free to claim
      s[0] = low;
      s[1] = high;
    }
    if (s[0] == low && s[1] == high) {
      found = i;
      break;
    }
  }

  if (found > 0) {
    uint8_t moved[kSlotBytes];
    std::memcpy(moved, bucket + found * kSlotBytes, kSlotBytes);
    std::memmove(bucket + kSlotBytes, bucket, static_cast<size_t>(found) * kSlotBytes);
    std::memcpy(bucket, moved, kSlotBytes);
  } else if (found < 0) {
    // Of the two least recent slots, the one with the lower priority goes.
    const int victim = bucket[7 * kSlotBytes + 2] > bucket[6 * kSlotBytes + 2] ? 6 : 7;
    // Slots ahead of the victim move back one; with victim 6, slot 7 stays put.
    std::memmove(bucket + kSlotBytes, bucket, static_cast<size_t>(victim) * kSlotBytes);
    std::memset(bucket, 0, kSlotBytes);
    bucket[0] = low;
    bucket[1] = high;
  }
  return bucket + 2;
}

}  // namespace tolvu

/*
 * Predicts the next bit from the byte that last followed a context. set_context picks a bucket and
 * leaves current_ on the matching entry's count and byte; run_input reads that pair and
 * record_byte updates it. A byte must be recorded before the next set_context moves current_ away.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "components/aligned_array.h"
#include "components/fixed_point.h"

namespace tolvu {

// For each hashed (long) context: the byte that last followed it and how
// many times in a row. Buckets of 8 four-byte entries (checksum, count,
// byte) kept in most-recently-used order.
class RunHistoryStore {
 public:
  explicit RunHistoryStore(size_t bytes, Pages pages = Pages::huge)
      : entries_(static_cast<int32_t>(bytes), pages), mask_(static_cast<int32_t>(bytes / 4 - 1)) {
    set_context(0);
  }

  void record_byte(int c) {
    if (current_[0] != 0 && current_[1] == c) {
      // Stops at 255, since wrapping to 0 would mark the entry as free.
      if (current_[0] != 255) current_[0] = static_cast<uint8_t>(current_[0] + 1);
    } else {
      current_[0] = 1;
      current_[1] = static_cast<uint8_t>(c);
    }
  }

  void set_context(uint32_t h) {
    uint8_t* e = &entries_[static_cast<int32_t>((h * 8u) & static_cast<uint32_t>(mask_)) * 4];
    const uint16_t check = static_cast<uint16_t>((h ^ (h >> 16)) & 0xFFFF);
    int found = 8;
    for (int i = 0; i < 8; ++i) {
      uint8_t* entry = e + 4 * i;
      // A zero count marks a free slot, which takes this checksum and matches at once.
      if (entry[2] == 0) std::memcpy(entry, &check, 2);
      uint16_t c;
      std::memcpy(&c, entry, 2);
      if (c == check) {
        found = i;
        break;
      }
    }
    if (found > 0 && found < 8) {
      uint8_t moved[4];
      std::memcpy(moved, e + 4 * found, 4);
      std::memmove(e + 4, e, static_cast<size_t>(4 * found));
      std::memcpy(e, moved, 4);
    } else if (found == 8) {
      // Of the two oldest entries the shorter run goes; a tie drops the last.
      const int victim = e[4 * 7 + 2] > e[4 * 6 + 2] ? 6 : 7;
      std::memmove(e + 4, e, static_cast<size_t>(4 * victim));
      std::memcpy(e, &check, 2);
      e[2] = 0;
      e[3] = 0;
    }
    current_ = e + 2;
  }

  int run_input(int bit_index, int partial_byte) const {
    const int n = current_[0];
    const int r = current_[1];
    // With r = 65 and bit_index 3, 321 >> 5 is 10, binary 1010: a leading one, then the top three
    // bits. Any other partial_byte rules the stored byte out.
    if (((r + 256) >> (8 - bit_index)) != partial_byte) return 0;
    const int strength = 8 * log16(n + 1);
    return ((r >> (7 - bit_index)) & 1) ? strength : -strength;
  }

 private:
  AlignedArray<uint8_t, 64> entries_;
  int32_t mask_;
  uint8_t* current_ = nullptr;
};

}  // namespace tolvu

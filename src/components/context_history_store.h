#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "components/adaptive_probability_table.h"
#include "components/aligned_array.h"
#include "components/lagged_random.h"
#include "components/neural_mixer.h"

namespace tolvu {

// One cache line: seven 16-bit checksums (bytes 0..13), a recency byte (14:
// low nibble the slot found last, high nibble the one before) and seven
// 7-byte slots from byte 15 on. A slot holds the bit histories of two or
// three bit positions of a byte; byte 0 doubles as the slot's priority.
struct alignas(1) HashBucket {
  uint8_t bytes[64];
};
static_assert(sizeof(HashBucket) == 64);

class BucketHashTable {
 public:
  explicit BucketHashTable(size_t bytes, Pages pages = Pages::huge);

  // Byte 0 of the slot for (hash h, partial byte p), found or created.
  // The slot found last in the bucket is the common case and is checked
  // inline; the search and the replacement stay out of the callers' loops.
  uint8_t* find_slot(uint32_t h, uint32_t p) {
    uint8_t* b = buckets_[static_cast<int32_t>((h + p) & mask_)].bytes;
    const int m = b[14] & 15;
    if (m < 7) {
      uint16_t c;
      std::memcpy(&c, b + 2 * m, 2);
      if (c == static_cast<uint16_t>(h >> 16)) return b + 15 + 7 * m;
    }
    return search_bucket(b, static_cast<uint16_t>(h >> 16));
  }

  uint8_t* bucket(uint32_t i) { return buckets_[static_cast<int32_t>(i)].bytes; }

  // Starts loading the bucket of (h, p) so that a later find_slot finds it
  // in cache; changes nothing.
  void prefetch(uint32_t h, uint32_t p) const {
#if defined(__GNUC__)
    __builtin_prefetch(buckets_[static_cast<int32_t>((h + p) & mask_)].bytes);
#else
    (void)h;
    (void)p;
#endif
  }
  uint32_t bucket_count() const { return mask_ + 1; }

 private:
  uint8_t* search_bucket(uint8_t* b, uint16_t check);

  AlignedArray<HashBucket, 64> buckets_;
  uint32_t mask_;
};

// The workhorse of the context models: per byte the owner sets up to C
// context hashes; per bit the store finds each context's bit history, adds
// six inputs per context (plus the run prediction) and learns the coded bit.
class ContextHistoryStore {
 public:
  // What ContextInputs writes for one context (the run input and five from
  // its state and probability); the models' input counts are multiples of it.
  static constexpr int kInputsPerContext = 6;

  ContextHistoryStore(size_t bytes, int contexts, Pages pages = Pages::huge);

  void set_context(uint32_t x) {
    const uint32_t i = static_cast<uint32_t>(context_count_++);
    uint32_t h = x * 987654323u + i;
    h = (h << 16) | (h >> 16);
    h = h * 123456791u + i;
    contexts_[static_cast<int32_t>(i)].hash = h;
    buckets_.prefetch(h, 1);  // the lookup at bit 0 uses partial byte 1
  }

  // Adds kInputsPerContext inputs per context set for this byte; returns how many contexts
  // have a non-empty bit history at this bit. Bit-history updates draw from
  // random, the generator of the stream being coded.
  int mix_into(NeuralMixer& mixer, LaggedRandom& random, int coded_bit, int bit_index, int partial_byte, int c1);

  int context_count() const { return context_count_; }
  int context_limit() const { return context_limit_; }
  BucketHashTable& table() { return buckets_; }

 private:
  // One body per bit position, so that what depends on it folds away.
  template <int b>
  int mix_bit(NeuralMixer& mixer, LaggedRandom& generator, int coded_bit, int partial_byte, int c1);

  // What the per-bit loop reads of every context, side by side (two per
  // cache line); the contexts' probability tables are kept apart, so that
  // the loop touches one line of each table, not a line of each header too.
  struct Context {
    uint8_t* current;     // the state the coded bit goes into
    uint8_t* slot_start;  // the slot of this bit group
    uint8_t* run_info;    // run count and byte, in the slot of bit 0
    uint32_t hash;
    int32_t last_state;  // where the probability table learns next
  };
  static_assert(sizeof(Context) <= 32 || sizeof(void*) != 8);

  int32_t context_limit_;
  BucketHashTable buckets_;
  AlignedArray<Context, 64> contexts_;
  // 256 entries per context, spaced so that the tables of different
  // contexts are not 4 KB apart: the processor would take loads from one
  // and stores to another at the same page offset as dependent.
  static constexpr int kTableStride = 256 + 16;
  AlignedArray<uint16_t, 64> probabilities_;
  int32_t context_count_ = 0;
  // Stands for "no history": a context without one points here instead of
  // at a null state, so the loop has no branch on it. It reads as state 0;
  // the update that the coded bit makes to it is undone at once.
  uint8_t no_history_ = 0;
  // The run input for count n and predicted bit y at [2n + y]: the size is
  // log16(n + 1) << (n odd ? 2 : 3), the sign that of the bit.
  int16_t run_strength_[512];
};

}  // namespace tolvu

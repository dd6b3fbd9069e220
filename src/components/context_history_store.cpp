#include "components/context_history_store.h"

#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "components/bit_history.h"
#include "components/context_inputs.h"
#include "components/fixed_point.h"

namespace tolvu {

namespace {

[[maybe_unused]] inline uint16_t checksum_at(const uint8_t* bucket, int j) {  // the non-SSE2 search
  uint16_t c;
  std::memcpy(&c, bucket + 2 * j, 2);
  return c;
}

inline void set_checksum(uint8_t* bucket, int j, uint16_t c) { std::memcpy(bucket + 2 * j, &c, 2); }

inline uint8_t* slot(uint8_t* bucket, int j) { return bucket + 15 + 7 * j; }

}  // namespace

BucketHashTable::BucketHashTable(size_t bytes, Pages pages)
    : buckets_(static_cast<int32_t>(bytes / 64), pages), mask_(static_cast<uint32_t>(bytes / 64 - 1)) {}

uint8_t* BucketHashTable::search_bucket(uint8_t* b, uint16_t check) {
  const int r = b[14];
  const int m = r & 15;

  // Bit j set when checksum j matches; the lowest match wins. Lane 7 holds
  // the recency byte and the first slot byte, not a checksum.
  unsigned matches = 0;
#if defined(__SSE2__)
  const __m128i sums = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i equal = _mm_cmpeq_epi16(sums, _mm_set1_epi16(static_cast<short>(check)));
  matches = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(equal, _mm_setzero_si128()))) & 0x7Fu;
#else
  for (int j = 0; j < 7; ++j) matches |= (checksum_at(b, j) == check ? 1u : 0u) << j;
#endif
  if (matches) {
    const int j = __builtin_ctz(matches);
    b[14] = static_cast<uint8_t>(((r << 4) | j) & 255);
    return slot(b, j);
  }

  // Replace the lowest-priority slot that is neither of the two most recent.
  const int previous = r >> 4;
  // The lowest priority, the lowest slot among equals: the least of
  // priority * 8 + j, taken with selects (the priorities are data).
  int least = 8 * 256;
  for (int j = 0; j < 7; ++j) {
    const int key = slot(b, j)[0] * 8 + j;
    least = (j != m && j != previous && key < least) ? key : least;
  }
  const int candidate = least & 7;
  b[14] = static_cast<uint8_t>(0xF0 | candidate);
  set_checksum(b, candidate, check);
  std::memset(slot(b, candidate), 0, 7);
  return slot(b, candidate);
}

ContextHistoryStore::ContextHistoryStore(size_t bytes, int contexts, Pages pages)
    : context_limit_(contexts), buckets_(bytes, pages), contexts_(contexts), probabilities_(kTableStride * contexts) {
  uint8_t* first_slot = buckets_.bucket(0) + 15;
  for (int i = 0; i < contexts; ++i) {
    Context& c = contexts_[i];
    c.current = first_slot;
    c.slot_start = first_slot;
    c.run_info = first_slot + 3;
    c.hash = 0;
    c.last_state = 0;
    AdaptiveProbabilityTable::fill_initial(&probabilities_[kTableStride * i]);
  }
  for (int n = 0; n < 256; ++n) {
    const int strength = log16(n + 1) << ((n & 1) ? 2 : 3);
    run_strength_[2 * n] = static_cast<int16_t>(-strength);  // the run predicts a 0
    run_strength_[2 * n + 1] = static_cast<int16_t>(strength);
  }
}

namespace {

// What the per-bit loop looks up by state, built once.
struct LoopTables {
  uint32_t draw_mask[256];  // successor_draw_mask by successor
  ContextInputs inputs;
  LoopTables() {
    for (int t = 0; t < 256; ++t) draw_mask[t] = successor_draw_mask(t);
  }
};

// kNextState is constant-initialised, so this may be built in any order.
const LoopTables loop_tables;

}  // namespace

template <int b>
int ContextHistoryStore::mix_bit(NeuralMixer& mixer, LaggedRandom& generator, int coded_bit, int partial_byte, int c1) {
  const int p = partial_byte;
  const int y = coded_bit;
  const int count = context_count_;
  int16_t* out = mixer.reserve_inputs(kInputsPerContext * count);
  Context* const contexts = contexts_.data();
  uint8_t* const none = &no_history_;
  const ContextInputs& inputs = loop_tables.inputs;
  const uint32_t* const draw_masks = loop_tables.draw_mask;
  uint16_t* const probabilities = probabilities_.data();
  // Bit positions 0, 2 and 5 start a slot (a lookup); 1, 3, 6 use a pair
  // of states in it and 4, 7 a quad.
  constexpr bool lookup = b == 0 || b == 2 || b == 5;
  const int offset = (b == 1 || b == 3 || b == 6) ? 1 + (p & 1) : 3 + (p & 3);  // unused at lookups
  constexpr int run_shift = 8 - b;
  constexpr bool prefetch_next = b == 1 || b == 4;
  int known = 0;
  // Each context draws at most once.
  const uint32_t* const random = generator.reserve(count);
  int draws = 0;

  for (int i = 0; i < count; ++i) {
    Context& c = contexts[i];
    // Read before the first byte store, which the compiler must assume
    // could change them.
    uint8_t* const slot_start = c.slot_start;
    const uint32_t hash = c.hash;
    {
      // Draws are common (a quarter of all updates in text) and which
      // update draws is not predictable, so this is arithmetic, not a branch.
      uint8_t* state = c.current;
      const int t = next_state(*state, y);
      const uint32_t mask = draw_masks[t];
      *state = static_cast<uint8_t>(t - 4 * static_cast<int>((random[draws] & mask) != 0));
      draws += static_cast<int>(mask != 0);
      no_history_ = 0;  // state 0 never draws: its successors are 1 and 2
    }

    uint8_t* state;
    if constexpr (b >= 2 && !lookup) {
      // First occurrence: no histories for bits 2..7. A select, not a branch:
      // which contexts are new is not predictable.
      // (Written with a mask: compilers turn the plain select into a branch.)
      const uintptr_t seen = uintptr_t{0} - static_cast<uintptr_t>(c.run_info[0] != 0);
      state = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(slot_start + offset) & seen) |
                                         (reinterpret_cast<uintptr_t>(none) & ~seen));
    } else if constexpr (!lookup) {
      state = slot_start + offset;
    } else if (b >= 2 && c.run_info[0] == 0) {
      state = none;
    } else {
      uint8_t* found = buckets_.find_slot(hash, static_cast<uint32_t>(p));
      c.slot_start = state = found;
      if constexpr (b == 0) {
        if (found[3] == 2) {
          // Seen exactly once before, followed by R: create the histories
          // that occurrence would have left for bits 2..7.
          const int q = found[4] + 256;
          uint8_t* s1 = buckets_.find_slot(hash, static_cast<uint32_t>(q >> 6));
          s1[0] = static_cast<uint8_t>(((q >> 5) & 1) + 1);
          s1[1 + ((q >> 5) & 1)] = static_cast<uint8_t>(((q >> 4) & 1) + 1);
          s1[3 + ((q >> 4) & 3)] = static_cast<uint8_t>(((q >> 3) & 1) + 1);
          uint8_t* s2 = buckets_.find_slot(hash, static_cast<uint32_t>(q >> 3));
          s2[0] = static_cast<uint8_t>(((q >> 2) & 1) + 1);
          s2[1 + ((q >> 2) & 1)] = static_cast<uint8_t>(((q >> 1) & 1) + 1);
          s2[3 + ((q >> 1) & 3)] = static_cast<uint8_t>((q & 1) + 1);
          found[6] = 0;
        }
        uint8_t* run = c.run_info;
        if (run[0] == 0) {
          run[0] = 2;
          run[1] = static_cast<uint8_t>(c1);
        } else if (run[1] != c1) {
          run[0] = 1;
          run[1] = static_cast<uint8_t>(c1);
        } else if (run[0] <= 253) {
          run[0] = static_cast<uint8_t>(run[0] + 2);
        }
        c.run_info = found + 3;
      }
    }
    c.current = state;

    if constexpr (prefetch_next) {
      // The next bit looks up the slot of the bit group that starts there:
      // one of two adjacent buckets, depending on the bit to be coded.
      buckets_.prefetch(hash, static_cast<uint32_t>(2 * p));
      buckets_.prefetch(hash, static_cast<uint32_t>(2 * p + 1));
    }

    // The run input, without branches: whether the run's byte still fits
    // the partial byte is data, not pattern.
    // e is the run byte's first bits up to the one to be coded, behind a 1.
    const int n = c.run_info[0];
    const int e = (c.run_info[1] + 256) >> (run_shift - 1);
    const int strength = run_strength_[2 * n + (e & 1)];
    const int run_input = (e >> 1) == p ? strength : 0;

    const int s = *state;
    const int q16 = AdaptiveProbabilityTable::learn_then_lookup(probabilities + kTableStride * i, c.last_state, s, y);
    const int st = logit(q16 >> 4) >> 2;
    const int h = q16 >> 8;
    inputs.write(out, run_input, s, st, h);
    out += kInputsPerContext;
    if (s != 0) ++known;
  }
  generator.commit(draws);
  if constexpr (b == 7) context_count_ = 0;
  return known;
}

int ContextHistoryStore::mix_into(NeuralMixer& mixer, LaggedRandom& random, int coded_bit, int bit_index,
                                  int partial_byte, int c1) {
  switch (bit_index) {
    case 0: return mix_bit<0>(mixer, random, coded_bit, partial_byte, c1);
    case 1: return mix_bit<1>(mixer, random, coded_bit, partial_byte, c1);
    case 2: return mix_bit<2>(mixer, random, coded_bit, partial_byte, c1);
    case 3: return mix_bit<3>(mixer, random, coded_bit, partial_byte, c1);
    case 4: return mix_bit<4>(mixer, random, coded_bit, partial_byte, c1);
    case 5: return mix_bit<5>(mixer, random, coded_bit, partial_byte, c1);
    case 6: return mix_bit<6>(mixer, random, coded_bit, partial_byte, c1);
    default: return mix_bit<7>(mixer, random, coded_bit, partial_byte, c1);
  }
}

}  // namespace tolvu

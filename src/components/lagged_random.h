#pragma once
#include <cstdint>

namespace tolvu {

// Lagged-Fibonacci XOR generator (lags 23 and 54 in a ring of 64). Bit-history
// updates draw from the one process-wide instance, so the order of every draw
// is part of the archive format.
class LaggedRandom {
 public:
  LaggedRandom() { seed(); }

  void seed() {
    words_[0] = 123456789u;
    words_[1] = 987654321u;
    for (int i = 0; i < 62; ++i) words_[i + 2] = words_[i + 1] * 11u + ((words_[i] * 23u) >> 4);
    position_ = 0;
  }

  uint32_t next() {
    const uint32_t k = position_;
    const uint32_t value = words_[(k - 54) & 63] ^ words_[(k - 23) & 63];
    words_[(k + 1) & 63] = value;
    position_ = k + 1;
    return value;
  }

 private:
  uint32_t words_[64];
  uint32_t position_ = 0;
};

namespace detail {
inline LaggedRandom process_random;
}

// The process-wide generator (inline: bit-history updates draw from it on
// the per-bit path).
inline LaggedRandom& lagged_random() { return detail::process_random; }

}  // namespace tolvu

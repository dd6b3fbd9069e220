#pragma once
#include <cstdint>
#include <cstring>

namespace tolvu {

// Lagged-Fibonacci XOR generator (lags 23 and 54 in a ring of 64). Bit-history
// updates of one coded stream draw from one instance, so the order of every
// draw is part of the archive format.
//
// The sequence depends on nothing but the number of draws, so values are
// made ahead in blocks: a loop that may draw up to n times reserves n values
// once, reads them through a plain pointer and commits what it used. That
// keeps the generator's state out of the loop's dependency chain.
class LaggedRandom {
 public:
  static constexpr int kAhead = 1024;

  LaggedRandom() { seed(); }

  void seed() {
    words_[0] = 123456789u;
    words_[1] = 987654321u;
    for (int i = 0; i < 62; ++i) words_[i + 2] = words_[i + 1] * 11u + ((words_[i] * 23u) >> 4);
    position_ = 0;
    first_ = end_ = 0;
  }

  uint32_t next() {
    if (first_ == end_) refill();
    return ahead_[first_++];
  }

  // The next n (at most kAhead) values, without taking them.
  const uint32_t* reserve(int n) {
    if (end_ - first_ < n) refill();
    return ahead_ + first_;
  }
  // Takes the first n values of the last reserve.
  void commit(int n) { first_ += n; }

 private:
  uint32_t generate() {
    const uint32_t k = position_;
    const uint32_t value = words_[(k - 54) & 63] ^ words_[(k - 23) & 63];
    words_[(k + 1) & 63] = value;
    position_ = k + 1;
    return value;
  }

  // Keeps the values not yet taken and fills the block behind them.
  void refill() {
    const int left = end_ - first_;
    std::memmove(ahead_, ahead_ + first_, sizeof(uint32_t) * static_cast<size_t>(left));
    for (int i = left; i < kAhead; ++i) ahead_[i] = generate();
    first_ = 0;
    end_ = kAhead;
  }

  uint32_t words_[64];
  uint32_t position_ = 0;
  int32_t first_ = 0;
  int32_t end_ = 0;
  uint32_t ahead_[kAhead];
};

}  // namespace tolvu

#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tolvu::recompress {

// Names a match's distance by its rank among the earlier positions that
// match at least as long, nearest first: encoders that depart from the
// predicted parse still mostly take the nearest such position, so the rank
// is mostly 0. Every position is hashed (unlike the predictor's tables), and
// a lookup walks at most kMaxSteps candidates; a distance beyond them has no
// rank and is written out. Positions must be asked for in increasing order.
class DistanceRanker {
 public:
  static constexpr unsigned kMaxSteps = 1024;

  explicit DistanceRanker(std::span<const uint8_t> raw);

  std::optional<uint32_t> rank_of(size_t position, unsigned length, unsigned distance);
  std::optional<uint32_t> distance_of(size_t position, unsigned length, uint32_t rank);

 private:
  static constexpr unsigned kHashBits = 16;
  static constexpr unsigned kWindowBits = 15;

  // Calls visit(distance) for each candidate matching length bytes, nearest
  // first, until it returns true; whether one did.
  template <typename Visit>
  bool walk(size_t position, unsigned length, Visit visit);
  uint32_t hash(size_t position) const;

  std::span<const uint8_t> raw_;
  std::vector<uint32_t> head_;  // position + 1, 0 for none
  std::vector<uint32_t> prev_;
  size_t inserted_ = 0;
};

}  // namespace tolvu::recompress

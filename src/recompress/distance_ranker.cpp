/*
 * Converts between a match's distance and its rank by walking hash chains over the raw data. Both
 * lookups go through walk(), which first hashes the positions below the one asked about and then
 * visits its candidates from nearest to farthest. Because both count the same visits, a rank from
 * one gives the same distance in the other, provided the raw data is the same.
 */
#include "recompress/distance_ranker.h"

#include <cstring>

namespace tolvu::recompress {

namespace {

constexpr size_t kWindow = size_t{1} << 15;

}  // namespace

DistanceRanker::DistanceRanker(std::span<const uint8_t> raw)
    : raw_(raw), head_(size_t{1} << kHashBits, 0), prev_(size_t{1} << kWindowBits, 0) {}

uint32_t DistanceRanker::hash(size_t position) const {
  const uint32_t value = (uint32_t{raw_[position]} << 16) | (uint32_t{raw_[position + 1]} << 8) | raw_[position + 2];
  return (value * 2654435761u) >> (32 - kHashBits);
}

template <typename Visit>
bool DistanceRanker::walk(size_t position, unsigned length, Visit visit) {
  for (; inserted_ < position; ++inserted_) {
    // The last two positions have no three bytes to hash, so they enter no chain.
    if (inserted_ + 3 > raw_.size()) continue;
    const uint32_t h = hash(inserted_);
    prev_[inserted_ & (kWindow - 1)] = head_[h];
    head_[h] = static_cast<uint32_t>(inserted_ + 1);
  }
  // Chains link positions by a hash of three bytes, so a shorter match could sit in another chain
  // and be missed.
  if (length < 3 || position + length > raw_.size()) return false;
  uint32_t entry = head_[hash(position)];
  for (unsigned step = 0; step < kMaxSteps && entry != 0; ++step) {
    const size_t candidate = entry - 1;
    if (position - candidate > kWindow) break;
    // Chain entries that only share the hash, or match for fewer bytes, use up a step but get no
    // rank.
    if (std::memcmp(raw_.data() + candidate, raw_.data() + position, length) == 0 &&
        visit(static_cast<unsigned>(position - candidate))) {
      return true;
    }
    const uint32_t next = prev_[candidate & (kWindow - 1)];
    // An older entry in the same slot was overwritten by a newer position;
    // a chain only runs backwards.
    if (next == 0 || next - 1 >= candidate) break;
    entry = next;
  }
  return false;
}

// With matches at distances 5, 12 and 40, distance 12 has rank 1; distance_of() with rank 1 skips
// 5 and returns 12.
std::optional<uint32_t> DistanceRanker::rank_of(size_t position, unsigned length, unsigned distance) {
  uint32_t rank = 0;
  const bool found = walk(position, length, [&](unsigned seen) {
    if (seen == distance) return true;
    rank += 1;
    return false;
  });
  if (!found) return std::nullopt;
  return rank;
}

std::optional<uint32_t> DistanceRanker::distance_of(size_t position, unsigned length, uint32_t rank) {
  uint32_t left = rank;
  uint32_t distance = 0;
  const bool found = walk(position, length, [&](unsigned seen) {
    if (left == 0) {
      distance = seen;
      return true;
    }
    left -= 1;
    return false;
  });
  if (!found) return std::nullopt;
  return distance;
}

}  // namespace tolvu::recompress

#include "archive/content/content_chunks.h"

#include <xxhash.h>

#include <array>

namespace tolvu {

namespace {

// The gear table: fixed pseudo-random values, one per byte value (from a
// SplitMix64 sequence, so that it is written nowhere else).
constexpr std::array<uint64_t, 256> gear_table() {
  std::array<uint64_t, 256> table{};
  uint64_t state = 0x746F6C7675636875ull;
  for (uint64_t& value : table) {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    value = z ^ (z >> 31);
  }
  return table;
}
constexpr std::array<uint64_t, 256> kGear = gear_table();

// Shifting left by one per byte, the hash covers the last 64 bytes; a cut
// where its top 14 bits (kAverageChunk = 2^14) are zero.
constexpr uint64_t kCutMask = ~uint64_t{0} << (64 - 14);
static_assert(kAverageChunk == 16384);

}  // namespace

ChunkCutter::ChunkCutter() { pending_.reserve(kLargestChunk); }

void ChunkCutter::cut(std::vector<Chunk>& out) {
  const XXH128_hash_t hash = XXH3_128bits(pending_.data(), pending_.size());
  out.push_back({offset_, static_cast<uint32_t>(pending_.size()), hash.low64, hash.high64});
  offset_ += pending_.size();
  pending_.clear();
  rolling_ = 0;
}

void ChunkCutter::feed(std::span<const uint8_t> bytes, std::vector<Chunk>& out) {
  for (const uint8_t byte : bytes) {
    pending_.push_back(byte);
    rolling_ = (rolling_ << 1) + kGear[byte];
    if (pending_.size() >= kLargestChunk || (pending_.size() >= kSmallestChunk && (rolling_ & kCutMask) == 0)) {
      cut(out);
    }
  }
}

void ChunkCutter::finish(std::vector<Chunk>& out) {
  if (!pending_.empty()) cut(out);
}

bool chunks_of_file(std::FILE* file, uint64_t size, std::vector<Chunk>& out) {
  ChunkCutter cutter;
  uint8_t block[1 << 16];
  while (size > 0) {
    const size_t wanted = size < sizeof block ? static_cast<size_t>(size) : sizeof block;
    if (std::fread(block, 1, wanted, file) != wanted) return false;
    cutter.feed({block, wanted}, out);
    size -= wanted;
  }
  cutter.finish(out);
  return true;
}

}  // namespace tolvu

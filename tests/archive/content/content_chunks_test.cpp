// Content-defined chunks: cut by content, so the same bytes cut the same
// way wherever they are, however they are fed, and an insertion moves only
// the cuts near it.
#include "archive/content/content_chunks.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace tolvu {
namespace {

std::vector<uint8_t> noise(uint32_t seed, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

std::vector<Chunk> cut(const std::vector<uint8_t>& bytes, size_t step) {
  std::vector<Chunk> chunks;
  ChunkCutter cutter;
  for (size_t at = 0; at < bytes.size(); at += step) {
    cutter.feed(std::span(bytes).subspan(at, std::min(step, bytes.size() - at)), chunks);
  }
  cutter.finish(chunks);
  return chunks;
}

std::set<std::tuple<uint64_t, uint64_t, uint32_t>> contents(const std::vector<Chunk>& chunks) {
  std::set<std::tuple<uint64_t, uint64_t, uint32_t>> set;
  for (const Chunk& c : chunks) set.insert({c.strong_low, c.strong_high, c.length});
  return set;
}

TEST(ContentChunks, CoverTheBytesWithinTheirBoundsHoweverFed) {
  const std::vector<uint8_t> bytes = noise(1, 1 << 20);
  const std::vector<Chunk> whole = cut(bytes, bytes.size());
  uint64_t at = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(whole[i].offset, at);
    if (i + 1 < whole.size()) {
      EXPECT_GE(whole[i].length, kSmallestChunk);
      EXPECT_LE(whole[i].length, kLargestChunk);
    }
    at += whole[i].length;
  }
  EXPECT_EQ(at, bytes.size());
  // About the average: 1 MB of noise in 40 to 100 chunks.
  EXPECT_GT(whole.size(), 40u);
  EXPECT_LT(whole.size(), 100u);
  for (const size_t step : {1u, 7u, 4096u, 100000u}) {
    const std::vector<Chunk> fed = cut(bytes, step);
    ASSERT_EQ(fed.size(), whole.size()) << step;
    for (size_t i = 0; i < fed.size(); ++i) EXPECT_EQ(fed[i].strong_low, whole[i].strong_low);
  }
  // Bytes that never cut (all zeros) make chunks of the largest size.
  const std::vector<Chunk> zeros = cut(std::vector<uint8_t>(200000, 0), 65536);
  EXPECT_EQ(zeros.front().length, kLargestChunk);
}

TEST(ContentChunks, AnInsertionChangesOnlyTheChunksAroundIt) {
  const std::vector<uint8_t> bytes = noise(2, 1 << 20);
  std::vector<uint8_t> edited = bytes;
  const std::vector<uint8_t> inserted = noise(3, 300);
  edited.insert(edited.begin() + 500000, inserted.begin(), inserted.end());
  const auto before = contents(cut(bytes, bytes.size()));
  const std::vector<Chunk> after = cut(edited, edited.size());
  size_t new_chunks = 0;
  for (const Chunk& c : after) new_chunks += before.count({c.strong_low, c.strong_high, c.length}) == 0;
  EXPECT_LE(new_chunks, 2u);
}

}  // namespace
}  // namespace tolvu

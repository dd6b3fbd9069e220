#include "archive/content/content_hash.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <vector>

namespace tolvu {
namespace {

std::vector<uint8_t> sample(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  return bytes;
}

// Single bytes, pieces that straddle the byte buffer, and a digest taken
// midway all give the one-shot digest of the whole.
TEST(ContentHash, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  const std::vector<uint8_t> bytes = sample(5000);
  ContentHash hash;
  size_t at = 0;
  for (size_t piece : {0, 1, 255, 300, 1, 4000}) {
    if (piece == 1) {
      hash.update_byte(bytes[at]);
    } else {
      hash.update(bytes.data() + at, piece);
    }
    at += piece;
    EXPECT_EQ(hash.digest(), XXH3_64bits(bytes.data(), at)) << at;
  }
  for (; at < bytes.size(); ++at) hash.update_byte(bytes[at]);
  EXPECT_EQ(hash.digest(), XXH3_64bits(bytes.data(), bytes.size()));

  hash.reset();
  EXPECT_EQ(hash.digest(), XXH3_64bits(nullptr, 0));
  ContentHash moved = std::move(hash);
  moved.update(bytes.data(), 10);
  EXPECT_EQ(moved.digest(), XXH3_64bits(bytes.data(), 10));
}

}  // namespace
}  // namespace tolvu

#include "components/lagged_random.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvu {
namespace {

// The ring written out as one sequence: s[0..63] are the seeded words, draw k
// (from 0) is s[k + 65] = s[k + 10] ^ s[k + 41]. The first draw writes word 1,
// so word 0 stays in place until draw 63: s[64] is that same word 0.
std::vector<uint32_t> reference_draws(int count) {
  std::vector<uint32_t> s(64 + 1 + static_cast<size_t>(count));
  s[0] = 123456789u;
  s[1] = 987654321u;
  for (int i = 0; i < 62; ++i) s[i + 2] = s[i + 1] * 11u + ((s[i] * 23u) >> 4);
  s[64] = s[0];
  std::vector<uint32_t> draws;
  for (int k = 0; k < count; ++k) {
    s[k + 65] = s[k + 10] ^ s[k + 41];
    draws.push_back(s[k + 65]);
  }
  return draws;
}

TEST(LaggedRandom, DrawsFollowTheLaggedXorOfTheSeededRing) {
  LaggedRandom generator;
  const std::vector<uint32_t> expected = reference_draws(5000);
  for (size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(generator.next(), expected[k]) << "draw " << k;
}

TEST(LaggedRandom, FirstDrawsOfTheSeed) {
  // Word 10 ^ word 41 of the seeded ring, then word 11 ^ word 42.
  const std::vector<uint32_t> expected = reference_draws(2);
  LaggedRandom generator;
  EXPECT_EQ(generator.next(), expected[0]);
  EXPECT_EQ(generator.next(), expected[1]);
  EXPECT_NE(expected[0], expected[1]);
}

// Loops reserve up to n values, use some and commit them; mixed with single
// draws across many block refills, the sequence must not skip or repeat.
TEST(LaggedRandom, ReservedValuesContinueTheSequence) {
  const std::vector<uint32_t> expected = reference_draws(20000);
  LaggedRandom generator;
  size_t k = 0;
  uint32_t pick = 7;
  while (k + LaggedRandom::kAhead < expected.size()) {
    pick = pick * 1103515245u + 12345u;
    const int n = static_cast<int>((pick >> 8) % 60) + 1;
    const uint32_t* ahead = generator.reserve(n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(ahead[i], expected[k + static_cast<size_t>(i)]) << "draw " << k + i;
    const int used = static_cast<int>((pick >> 20) % static_cast<uint32_t>(n + 1));
    generator.commit(used);
    k += static_cast<size_t>(used);
    if (pick & 1) {
      ASSERT_EQ(generator.next(), expected[k]) << "draw " << k;
      ++k;
    }
  }
}

TEST(LaggedRandom, SeedRestartsTheSequence) {
  LaggedRandom generator;
  const uint32_t first = generator.next();
  for (int i = 0; i < 100; ++i) generator.next();
  generator.seed();
  EXPECT_EQ(generator.next(), first);
}

}  // namespace
}  // namespace tolvu

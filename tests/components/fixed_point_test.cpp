/*
 * Checks the integer arithmetic shared by the predictors: a logistic curve with 12-bit output, its
 * inverse, a scaled base-2 logarithm and a 32-bit hash. Worked values pin single results, while
 * sweeps check the curve's shape and that the two directions agree.
 */
#include "components/fixed_point.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tolvu {
namespace {

struct Pair {
  int in;
  int out;
};

// Between knots the curve is interpolated: 1 lies 1/128 of the way from 2047 to 2549, and 2047 +
// 502 / 128 rounds to 2051.
TEST(FixedPoint, LogisticWorkedValues) {
  const Pair cases[] = {{2048, 4095}, {-2048, 0},     {100000, 4095}, {-100000, 0}, {0, 2047},
                        {-1, 2043},   {1, 2051},      {-2047, 1},     {2047, 4094}, {128, 2549},
                        {-128, 1546}, {-2048 + 1, 1}, {1920, 4093}};
  for (const Pair& c : cases) EXPECT_EQ(logistic(c.in), c.out) << "logistic(" << c.in << ")";
}

TEST(FixedPoint, LogisticPassesThroughItsKnots) {
  // Knot i stands for (i - 16) * 128; the centre holds 2047, not 2048. The
  // outer knots lie beyond the clamp at +-2047.
  for (int i = 1; i < 32; ++i) {
    const int x = (i - 16) * 128;
    const int expected = i == 16 ? 2047 : static_cast<int>(std::floor(4096.0 / (1.0 + std::exp(-(i - 16) / 2.0))));
    EXPECT_EQ(logistic(x), expected) << "knot " << i;
  }
}

// The inverse relies on this: a curve that dipped could cross p more than once.
TEST(FixedPoint, LogisticIsMonotonic) {
  for (int x = -2100; x < 2100; ++x) ASSERT_LE(logistic(x), logistic(x + 1)) << x;
}

TEST(FixedPoint, LogitWorkedValues) {
  const Pair cases[] = {{0, -2047}, {1, -2047}, {2, -1984},   {100, -951},
                        {2047, 0},  {2048, 1},  {4094, 1984}, {4095, 2047}};
  for (const Pair& c : cases) EXPECT_EQ(logit(c.in), c.out) << "logit(" << c.in << ")";
}

TEST(FixedPoint, LogitIsTheSmallestInputWhoseLogisticReachesP) {
  // 4095 is left out because logistic(2047) is only 4094, yet logit(4095) still returns 2047.
  for (int p = 0; p < 4095; ++p) {
    const int x = logit(p);
    ASSERT_GE(logistic(x), p) << p;
    // At the lower limit there is no smaller result to rule out: logistic(-2048) also reaches p =
    // 0.
    if (x > -2047) {
      ASSERT_LT(logistic(x - 1), p) << p;
    }
  }
}

TEST(FixedPoint, Log16WorkedValues) {
  // Results are 16 * log2(x) rounded down, with 0 mapped to 0: 3 gives 25.36, hence 25.
  const Pair cases[] = {{0, 0}, {1, 0}, {2, 16}, {3, 25}, {4, 32}, {256, 128}, {1000, 159}, {4096, 192}, {65535, 255}};
  for (const Pair& c : cases) EXPECT_EQ(log16(c.in), c.out) << "log16(" << c.in << ")";
  for (int x = 2; x < 65535; ++x) ASSERT_LE(log16(x), log16(x + 1)) << x;
}

TEST(FixedPoint, CombineHashWorkedValues) {
  EXPECT_EQ(combine_hash(0, 0), 0xF9CC97BEu);
  EXPECT_EQ(combine_hash(1, 0, 0), 0x05318497u);
  // Omitted arguments are 0xFFFFFFFF.
  EXPECT_EQ(combine_hash(7), combine_hash(7, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu));
  EXPECT_EQ(combine_hash(7, 8, 9), combine_hash(7, 8, 9, 0xFFFFFFFFu, 0xFFFFFFFFu));
  // Every argument enters: products modulo 2^32, then logical shifts.
  const uint32_t a = 0x80000001u, b = 0xDEADBEEFu, c = 3, d = 0xFFFF0000u, e = 12345;
  const uint32_t h = a * 200002979u + b * 30005491u + c * 50004239u + d * 70004807u + e * 110002499u;
  EXPECT_EQ(combine_hash(a, b, c, d, e), h ^ (h >> 9) ^ (a >> 2) ^ (b >> 3) ^ (c >> 4) ^ (d >> 5) ^ (e >> 6));
}

}  // namespace
}  // namespace tolvu

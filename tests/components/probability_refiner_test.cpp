/*
 * Pins down in exact integers a table that turns a prediction and a context into a refined
 * prediction. Each context owns a row of 33 entries, and refine interpolates between the two that
 * surround its input. Its last argument is a bit that trains the pair chosen by the call before,
 * so the tests save entries, call again and compare.
 */
#include "components/probability_refiner.h"

#include <gtest/gtest.h>

#include "components/fixed_point.h"

namespace tolvu {
namespace {

TEST(ProbabilityRefiner, EveryRowStartsOnTheLogisticCurve) {
  const ProbabilityRefiner refiner(3);
  EXPECT_EQ(refiner.entry(0), 0);
  EXPECT_EQ(refiner.entry(16), 32752);
  EXPECT_EQ(refiner.entry(32), 65520);
  for (int c = 0; c < 3; ++c) {
    for (int j = 0; j < 33; ++j) EXPECT_EQ(refiner.entry(33 * c + j), 16 * logistic((j - 16) * 128)) << c << "," << j;
  }
}

TEST(ProbabilityRefiner, FreshRefinerReturnsAboutTheLogistic) {
  ProbabilityRefiner refiner(2);
  EXPECT_EQ(refiner.refine(0, 1, 0), 2047);  // entry 33 + 16 >> 4
  // A new refiner for each x keeps training by earlier calls out of the result; the tolerance
  // covers straight lines standing in for the curve.
  for (int x = -2047; x <= 2047; x += 97) {
    ProbabilityRefiner fresh(1);
    EXPECT_NEAR(fresh.refine(x, 0, 0), logistic(x), 2) << x;
  }
}

// -2047 interpolates entries 33c and 33c + 1 with weight 1, 2047 entries
// 33c + 31 and 33c + 32 with weight 127; the next call trains exactly those.
TEST(ProbabilityRefiner, InterpolationEndsAndDeferredLearning) {
  ProbabilityRefiner refiner(4);
  const int c = 2;
  EXPECT_EQ(refiner.refine(-2047, c, 0), (refiner.entry(33 * c) * 127 + refiner.entry(33 * c + 1) * 1) >> 11);
  const int e0 = refiner.entry(33 * c), e1 = refiner.entry(33 * c + 1);
  EXPECT_EQ(refiner.refine(2047, c, 1), (refiner.entry(33 * c + 31) * 1 + refiner.entry(33 * c + 32) * 127) >> 11);
  EXPECT_EQ(refiner.entry(33 * c), e0 + ((65790 - e0) >> 8));
  EXPECT_EQ(refiner.entry(33 * c + 1), e1 + ((65790 - e1) >> 8));
  const int e31 = refiner.entry(33 * c + 31), e32 = refiner.entry(33 * c + 32);
  // Only the bit 0 matters here: row 0 is read, while the pair saved from row 2 is trained.
  refiner.refine(0, 0, 0);
  EXPECT_EQ(refiner.entry(33 * c + 31), e31 + ((0 - e31) >> 8));
  EXPECT_EQ(refiner.entry(33 * c + 32), e32 + ((0 - e32) >> 8));
}

TEST(ProbabilityRefiner, FirstCallTrainsEntriesZeroAndOne) {
  ProbabilityRefiner refiner(2);
  refiner.refine(1000, 1, 1);
  EXPECT_EQ(refiner.entry(0), 0 + (65790 >> 8));
  EXPECT_EQ(refiner.entry(1), 32 + ((65790 - 32) >> 8));  // 16 * logistic(-1920) = 32
  EXPECT_EQ(refiner.entry(2), 16 * logistic(-14 * 128));  // untouched
}

TEST(ProbabilityRefiner, TrainingOnOnesReaches65535AndOutput4095) {
  ProbabilityRefiner refiner(1);
  // The target 65790 is 65535 + 255: at 65534 the step is 256 >> 8 = 1, at 65535 it is 255 >> 8 =
  // 0, so training stops exactly there.
  for (int i = 0; i < 3000; ++i) refiner.refine(2047, 0, 1);
  EXPECT_EQ(refiner.entry(31), 65535);
  EXPECT_EQ(refiner.entry(32), 65535);
  EXPECT_EQ(refiner.refine(2047, 0, 1), 4095);
  EXPECT_EQ(refiner.entry(32), 65535);  // never past it
}

TEST(ProbabilityRefiner, NegativeInputsUseTheirLowSevenBits) {
  ProbabilityRefiner refiner(1);
  // x = -1 lies just below knot 16: entry 15 with weight 1, entry 16 with 127.
  const int x = -1;
  const int j = (x + 2048) >> 7;
  EXPECT_EQ(j, 15);
  EXPECT_EQ(refiner.refine(x, 0, 0), (refiner.entry(15) * (128 - 127) + refiner.entry(16) * 127) >> 11);
}

}  // namespace
}  // namespace tolvu

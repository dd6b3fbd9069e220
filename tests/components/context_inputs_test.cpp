#include "components/context_inputs.h"

#include <gtest/gtest.h>

#include "components/bit_history.h"
#include "components/fixed_point.h"

namespace tolvu {
namespace {

// Worked by hand: state 0 has seen nothing (z = o = 1), so its fourth input
// is 0 and the last two are both 2h - 255.
TEST(ContextInputs, StateZeroCountsAsBothSidesUnseen) {
  const ContextInputs inputs;
  int16_t out[8] = {};
  inputs.write_scalar(out, -24, 0, 100, 200);
  EXPECT_EQ(out[0], -24);
  EXPECT_EQ(out[1], 100);
  EXPECT_EQ(out[2], 145);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[4], 145);
  EXPECT_EQ(out[5], 145);
}

#if defined(__SSE2__)
// The vector body against the definition: every state with every
// probability its table can hold, and run inputs of both signs up to the
// largest a run gives (and beyond, to the 16-bit limits).
TEST(ContextInputs, VectorBodyEqualsScalarForEveryStateAndProbability) {
  const ContextInputs inputs;
  const int runs[] = {0, 1, -1, 8, -8, 96, -96, 255, -255, 32767, -32768};
  int checked = 0;
  for (int s = 0; s < 256; ++s) {
    for (int q16 = 0; q16 < 65536; q16 += 3) {
      const int st = logit(q16 >> 4) >> 2;
      const int h = q16 >> 8;
      const int run = runs[(s + q16) % 11];
      alignas(16) int16_t expected[8] = {7, 7, 7, 7, 7, 7, 7, 7};
      alignas(16) int16_t actual[8] = {7, 7, 7, 7, 7, 7, 7, 7};
      inputs.write_scalar(expected, run, s, st, h);
      inputs.write_sse2(actual, run, s, st, h);
      for (int k = 0; k < 8; ++k) ASSERT_EQ(actual[k], expected[k]) << "s " << s << " q16 " << q16 << " lane " << k;
      ++checked;
    }
  }
  EXPECT_GT(checked, 5000000);
}
#endif

}  // namespace
}  // namespace tolvu

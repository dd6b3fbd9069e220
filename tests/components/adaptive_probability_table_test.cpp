#include "components/adaptive_probability_table.h"

#include <gtest/gtest.h>

namespace tolvu {
namespace {

TEST(AdaptiveProbabilityTable, InitialValuesFromTheStateCounts) {
  const AdaptiveProbabilityTable table;
  struct Case {
    int state;
    int value;
  } cases[] = {
      {0, 32768}, {1, 504},  {2, 65031},   {3, 254},     {6, 65281},   {4, 32768},
      {5, 32768}, {249, 12}, {252, 65523}, {253, 32768}, {254, 32768}, {255, 32768},
  };
  for (const Case& c : cases) EXPECT_EQ(table.entry(c.state), c.value) << "state " << c.state;
  // Mixed counts are not scaled: state 41 goes to 43 (5 zeros, 1 one): 131072 / 8.
  EXPECT_EQ(table.entry(43), 16384);
}

TEST(AdaptiveProbabilityTable, FirstCallLearnsIntoEntryZero) {
  AdaptiveProbabilityTable table;
  EXPECT_EQ(table.learn_then_lookup(2, 1), 65031);
  EXPECT_EQ(table.entry(0), 32768 + ((65536 - 32768 + 128) >> 8));  // 32896
  // The next call learns into the entry returned last (state 2).
  EXPECT_EQ(table.learn_then_lookup(1, 0), 504);
  EXPECT_EQ(table.entry(2), 65031 + ((0 - 65031 + 128) >> 8));  // arithmetic shift: -254
  EXPECT_EQ(table.entry(2), 64777);
}

TEST(AdaptiveProbabilityTable, LimitsOfLearning) {
  AdaptiveProbabilityTable table;
  // Ones never carry an entry past 65535: state 252 (65523) does not move,
  // since (65536 - 65523 + 128) >> 8 = 0, and a run of ones from 32768 stops
  // at 65409, the first value whose step rounds to 0.
  table.learn_then_lookup(252, 0);
  for (int i = 0; i < 100; ++i) table.learn_then_lookup(252, 1);
  EXPECT_EQ(table.entry(252), 65523);
  table.learn_then_lookup(0, 1);
  for (int i = 0; i < 5000; ++i) table.learn_then_lookup(0, 1);
  EXPECT_EQ(table.entry(0), 65409);
  // Zeros bring state 249 (12) no lower: (-12 + 128) >> 8 = 0, and so for
  // every value of 128 or less.
  table.learn_then_lookup(249, 1);
  for (int i = 0; i < 100; ++i) table.learn_then_lookup(249, 0);
  EXPECT_EQ(table.entry(249), 12);
  table.learn_then_lookup(3, 0);
  for (int i = 0; i < 5000; ++i) table.learn_then_lookup(3, 0);
  EXPECT_EQ(table.entry(3), 128);  // 129 still steps down by 1
}

}  // namespace
}  // namespace tolvu

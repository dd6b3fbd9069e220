/*
 * Checks a probability table in which the context number picks a row of 256 entries directly, and
 * each call first trains the entry returned by the call before, then looks up another.
 */
#include "components/direct_probability_table.h"

#include <gtest/gtest.h>

namespace tolvu {
namespace {

TEST(DirectProbabilityTable, RowsAreSelectedWithoutHashing) {
  DirectProbabilityTable table(65536);
  EXPECT_EQ(table.base(), 0);
  table.set_context(300);
  EXPECT_EQ(table.base(), 11264);  // (300 * 256) & 65280
  table.set_context(255);
  EXPECT_EQ(table.base(), 65280);
  table.set_context(256);
  EXPECT_EQ(table.base(), 0);
}

TEST(DirectProbabilityTable, StartsAtTheMiddleAndLearnsTheEntryUsedLast) {
  DirectProbabilityTable table(256 * 4);
  table.set_context(2);
  EXPECT_EQ(table.learn_then_lookup(1, 5), 32768);                 // learns into entry 0 first
  EXPECT_EQ(table.entry(0), 32768 + ((65536 - 32768 + 64) >> 7));  // 33024
  EXPECT_EQ(table.learn_then_lookup(0, 6), 32768);
  EXPECT_EQ(table.entry(512 + 5), 32768 + ((0 - 32768 + 64) >> 7));  // 32512
}

TEST(DirectProbabilityTable, LimitsOfLearning) {
  DirectProbabilityTable table(256);
  // Trains entry 0; its real purpose is to make entry 1 the one the loop trains.
  table.learn_then_lookup(0, 1);
  for (int i = 0; i < 3000; ++i) table.learn_then_lookup(1, 1);
  // The step (65536 - p + 64) >> 7 is 1 at 65472 but 0 at 65473.
  EXPECT_EQ(table.entry(1), 65473);
  table.learn_then_lookup(1, 2);
  for (int i = 0; i < 3000; ++i) table.learn_then_lookup(0, 2);
  // From 65 the step is -1 >> 7 = -1; from 64 it is 0.
  EXPECT_EQ(table.entry(2), 64);
}

}  // namespace
}  // namespace tolvu

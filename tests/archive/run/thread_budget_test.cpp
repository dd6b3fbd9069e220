#include "archive/run/thread_budget.h"

#include <gtest/gtest.h>

namespace tolvu {
namespace {

TEST(ThreadBudget, AsManyAsAskedForThatFitInHalfTheMemory) {
  const uint64_t gb = uint64_t{1} << 30;
  struct Row {
    int requested, level, processors;
    uint64_t memory;
    int expected;
  };
  const Row rows[] = {
      {0, 5, 15, 24 * gb, 15},                             // one per processor
      {4, 5, 15, 24 * gb, 4},   {40, 5, 15, 24 * gb, 40},  // more than processors when asked
      {64, 5, 15, 24 * gb, 57},                            // 57 of 215 MB fit in 12 GB
      {8, 8, 15, 16 * gb, 5},                              // 1419 MB each in 8 GB
      {8, 9, 15, 4 * gb, 1},                               // not even one fits: still one
      {0, 5, 15, 0, 15},                                   // memory unknown
  };
  for (const Row& row : rows) {
    EXPECT_EQ(threads_to_use(row.requested, row.level, row.processors, row.memory), row.expected)
        << row.requested << " at -" << row.level;
  }
}

}  // namespace
}  // namespace tolvu

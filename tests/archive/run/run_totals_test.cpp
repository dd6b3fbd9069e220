// What the status line says of a run: the percent and the time left come
// from the count and the rate measured so far, and say 100 % and 0:00 only
// once the whole of the run is counted.
#include "archive/run/run_totals.h"

#include <gtest/gtest.h>

namespace tolvu {
namespace {

TEST(RunEstimate, PercentAndTimeLeftComeFromTheCountAndItsRate) {
  struct Row {
    int64_t bytes, total, elapsed_ms;
    int percent;
    int64_t seconds_left;
  };
  const Row rows[] = {
      {0, 1000, 5000, 0, -1},      // nothing counted: no rate, no time
      {250, 1000, 0, 25, -1},      // no time gone
      {250, 1000, 10000, 25, 30},  // a quarter in 10 s: 30 s more
      {999, 1000, 121000, 99, 1},  // a byte left is never 0:00 left, nor 100 %
      {1000, 1000, 121000, 100, 0},
      {1500, 1000, 1000, 100, 0},  // a count past the total is the total
      {100, 0, 1000, 100, 0},      // no total: nothing to wait for
      {int64_t{3} << 40, int64_t{4} << 40, 3000, 75, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.bytes << " of " << row.total << " after " << row.elapsed_ms << " ms");
    const RunEstimate estimate = estimate_run({row.bytes, row.total, 1, 0}, row.elapsed_ms);
    EXPECT_EQ(estimate.percent, row.percent);
    EXPECT_EQ(estimate.seconds_left, row.seconds_left);
  }
}

}  // namespace
}  // namespace tolvu

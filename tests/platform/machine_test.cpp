#include "platform/machine.h"

#include <gtest/gtest.h>

namespace tolvu::platform {
namespace {

TEST(Machine, ProcessorsOfACgroupQuota) {
  struct Row {
    const char* cpu_max;
    int processors;
  };
  const Row rows[] = {
      {"max 100000\n", 0},     // no quota
      {"200000 100000\n", 2},  // two processors' time
      {"150000 100000\n", 2},  // a part of one rounds up
      {"50000 100000\n", 1},   // less than one still runs
      {"100000 100000", 1},    // no line feed
      {"", 0},                 // nothing to read
      {"100000\n", 0},         // no period
      {"garbage 100000\n", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cpu_max);
    EXPECT_EQ(cgroup_v2_processors(row.cpu_max), row.processors);
  }
  EXPECT_EQ(cgroup_v1_processors("-1\n", "100000\n"), 0);
  EXPECT_EQ(cgroup_v1_processors("300000\n", "100000\n"), 3);
  EXPECT_EQ(cgroup_v1_processors("250000\n", "100000\n"), 3);
  EXPECT_EQ(cgroup_v1_processors("1000\n", "100000\n"), 1);
  EXPECT_EQ(cgroup_v1_processors("300000\n", ""), 0);
  EXPECT_GE(processor_count(), 1);
}

}  // namespace
}  // namespace tolvu::platform

// The segmented header's lines: a 64-bit size, a tab, the name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format/segmented_header.h"

namespace tolvu::segmented {
namespace {

TEST(SegmentedHeader, SizesUpToTwoToTheSixtyThreeMinusOne) {
  struct Row {
    std::string line;
    int64_t size;  // -1: no size a writer gives
  };
  const std::vector<Row> rows = {
      {"0\tname", 0},
      {"3000000000\tbig", 3000000000},
      {"9223372036854775807\tlargest", INT64_MAX},
      // Past it, 19 digits would have wrapped a signed sum.
      {"9223372036854775808\tone more", -1},
      {"9999999999999999999\tnines", -1},
      {"12345678901234567890\ttwenty digits", -1},
      {"\tno size", -1},
      {"-1\tnegative", -1},
      {"1x\tnot a number", -1},
      {"17 no tab", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const HeaderLine entry = parse_header_line(row.line);
    EXPECT_EQ(entry.size, row.size);
    if (row.size < 0) continue;
    std::string written = header_line(entry.size, entry.name);
    ASSERT_EQ(written.substr(written.size() - 2), "\r\n");
    written.resize(written.size() - 2);
    EXPECT_EQ(written, row.line);
  }
}

}  // namespace
}  // namespace tolvu::segmented

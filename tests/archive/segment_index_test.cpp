#include "archive/segment_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tolvu {
namespace {

using Bytes = std::vector<uint8_t>;

// A header of 30 bytes, two segments each followed by its trailer, then the index.
struct Layout {
  SegmentIndex index;
  Bytes archive;
  uint64_t header_end = 30;
};

Layout sample() {
  Layout l;
  l.index.header_checksum = 0x1122334455667788u;
  l.index.files = 3;
  const uint64_t first = l.header_end;
  const uint64_t second = first + 100 + trailer_size(2);
  l.index.segments = {{first, 100, {{0, 0, 500}, {2, 0, 7}}}, {second, 50, {{1, 0, uint64_t{1} << 33}}}};
  const uint64_t start = second + 50 + trailer_size(1);
  l.archive.assign(start, 0x55);
  const Bytes index = serialize_index(l.index, start);
  l.archive.insert(l.archive.end(), index.begin(), index.end());
  return l;
}

TEST(SegmentIndex, ReadsBackWhatWasWritten) {
  const Layout l = sample();
  SegmentIndex read;
  ASSERT_EQ(parse_index(l.archive, l.archive.size(), l.header_end, l.index.header_checksum, read), TrailerStatus::ok);
  EXPECT_EQ(read, l.index);
  EXPECT_EQ(parse_index(l.archive, l.archive.size(), l.header_end, 1, read), TrailerStatus::damaged_header);
}

TEST(SegmentIndex, RefusesWhatDoesNotFit) {
  const Layout l = sample();
  const size_t body = l.archive.size() - (serialize_index(l.index, 0).size()) + 4;
  struct Row {
    const char* what;
    std::function<void(Bytes&)> change;
    uint64_t header_end;
    TrailerStatus expected;
  };
  const Row rows[] = {
      {"a flipped bit", [&](Bytes& a) { a[body + 20] ^= 4; }, l.header_end, TrailerStatus::damaged},
      {"cut", [](Bytes& a) { a.pop_back(); }, l.header_end, TrailerStatus::absent},
      {"a byte appended", [](Bytes& a) { a.push_back(0); }, l.header_end, TrailerStatus::absent},
      {"segments not where the header ends", [](Bytes&) {}, l.header_end + 1, TrailerStatus::damaged},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes archive = l.archive;
    row.change(archive);
    SegmentIndex read;
    EXPECT_EQ(parse_index(archive, archive.size(), row.header_end, l.index.header_checksum, read), row.expected);
  }
  // A piece of a file the header does not have.
  Layout bad = sample();
  bad.index.files = 2;
  bad.archive.resize(bad.archive.size() - serialize_index(bad.index, 0).size());
  const Bytes index = serialize_index(bad.index, bad.archive.size());
  bad.archive.insert(bad.archive.end(), index.begin(), index.end());
  SegmentIndex read;
  EXPECT_EQ(parse_index(bad.archive, bad.archive.size(), bad.header_end, bad.index.header_checksum, read),
            TrailerStatus::damaged);
}

}  // namespace
}  // namespace tolvu

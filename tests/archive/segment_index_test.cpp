/*
 * Builds archive indexes, writes them with serialize_index and checks what parse_index makes of
 * them, whole and altered. Each layout is filler bytes with the index frame as its very end, for
 * the parser is handed the archive, its size, where the header ends and the header's checksum.
 * Most rows change the SegmentIndex in memory, cut the old frame off and serialize again, so the
 * refusal comes from what the index says and not from broken bytes. The version tests do the same
 * with an index that also carries a VersionRecord.
 */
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
  // The pieces name files 0, 2 and then 1: file order need not hold across segments. A value of
  // 2^33 would not survive being cut to 32 bits on the way.
  l.index.segments = {{first, 100, {{0, 0, 500}, {2, 0, 7}}}, {second, 50, {{1, 0, uint64_t{1} << 33}}}};
  const uint64_t start = second + 50 + trailer_size(1);
  // The filler is no real header, segment or trailer, and parse_index still says ok: here the
  // index alone decides.
  l.archive.assign(start, 0x55);
  // The second argument is the offset the frame will stand at, so it must be the archive's size
  // before the frame is appended.
  const Bytes index = serialize_index(l.index, start);
  l.archive.insert(l.archive.end(), index.begin(), index.end());
  return l;
}

TEST(SegmentIndex, ReadsBackWhatWasWritten) {
  const Layout l = sample();
  SegmentIndex read;
  ASSERT_EQ(parse_index(l.archive, l.archive.size(), l.header_end, l.index.header_checksum, read), TrailerStatus::ok);
  EXPECT_EQ(read, l.index);
  // A header checksum other than the stored one has a status of its own, apart from damaged.
  EXPECT_EQ(parse_index(l.archive, l.archive.size(), l.header_end, 1, read), TrailerStatus::damaged_header);
}

TEST(SegmentIndex, RefusesWhatDoesNotFit) {
  const Layout l = sample();
  // Four bytes into the index frame. Serializing at offset 0 is done just for the length, which
  // must be the same at whatever offset the frame stands.
  const size_t body = l.archive.size() - (serialize_index(l.index, 0).size()) + 4;
  struct Row {
    const char* what;
    std::function<void(Bytes&)> change;
    // The last row leaves the bytes alone and claims a header end of 31, while the first segment
    // starts at 30.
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
    // A fresh copy for each row, so that changes do not add up.
    Bytes archive = l.archive;
    row.change(archive);
    SegmentIndex read;
    EXPECT_EQ(parse_index(archive, archive.size(), row.header_end, l.index.header_checksum, read), row.expected);
  }
  // A piece of a file the header does not have.
  Layout bad = sample();
  // With 2 files the valid numbers are 0 and 1, but the first segment still has a piece of file 2.
  bad.index.files = 2;
  // Measured after the count was changed: the cut is right because another count does not alter
  // the frame's length.
  bad.archive.resize(bad.archive.size() - serialize_index(bad.index, 0).size());
  const Bytes index = serialize_index(bad.index, bad.archive.size());
  bad.archive.insert(bad.archive.end(), index.begin(), index.end());
  SegmentIndex read;
  EXPECT_EQ(parse_index(bad.archive, bad.archive.size(), bad.header_end, bad.index.header_checksum, read),
            TrailerStatus::damaged);
}

}  // namespace
}  // namespace tolvu

namespace tolvu {
namespace {

// Swaps the sample's index for the given one behind the same filler. The segments must therefore
// lie where sample() puts them. The old frame is cut off before l.index is replaced, since its
// length is taken from the old index.
Layout with_index(SegmentIndex index) {
  Layout l = sample();
  l.archive.resize(l.archive.size() - serialize_index(l.index, 0).size());
  l.index = std::move(index);
  const Bytes bytes = serialize_index(l.index, l.archive.size());
  l.archive.insert(l.archive.end(), bytes.begin(), bytes.end());
  return l;
}

// Stored forms, copies and shared runs: read back as written, in the kind
// that older readers refuse, and refused when out of order or out of range.
TEST(SegmentIndex, TheTablesOfStoredFormsCopiesAndSharedRuns) {
  SegmentIndex base = sample().index;
  // Files 3 and 4 are in no segment: file 3 is a copy of file 2, and file 4 is made of shared
  // runs.
  base.files = 5;
  base.forms = {{0, 500, 2}};
  base.copies = {{3, 2, 0xABCDEF, 0644, 1600000000, 5}};
  // File 4 takes 100 bytes from file 0, then 7 from itself: a run may come from its own file, but
  // not from a later one.
  base.shares = {{4, 0, 100, 0, 10}, {4, 100, 7, 4, 0}};
  const Layout l = with_index(base);
  SegmentIndex read;
  ASSERT_EQ(parse_index(l.archive, l.archive.size(), l.header_end, base.header_checksum, read), TrailerStatus::ok);
  EXPECT_EQ(read, base);
  // Each table adds 4 bytes and its records: one form of 16, one copy of 30, two shared runs of 32
  // each, 122 bytes in all.
  EXPECT_EQ(sample().archive.size() + 4 + 16 + 4 + 30 + 4 + 64, l.archive.size());  // kind 2 plus the tables

  struct Row {
    const char* what;
    std::function<void(SegmentIndex&)> change;
  };
  // With 5 files the numbers end at 4, so a form of file 5 is out of range. The mode 010000 is one
  // bit above 07777. The run from a later file also moves to file 3, which keeps the runs in order
  // and leaves the source as the one fault.
  const Row rows[] = {
      {"a form of a file not in the header", [](SegmentIndex& i) { i.forms[0].file = 5; }},
      {"a form with no streams", [](SegmentIndex& i) { i.forms[0].streams = 0; }},
      {"forms out of order", [](SegmentIndex& i) { i.forms.push_back({0, 9, 1}); }},
      {"a copy of a later file", [](SegmentIndex& i) { i.copies[0].source = 4; }},
      {"a copy of itself", [](SegmentIndex& i) { i.copies[0].source = 3; }},
      {"a copy with a mode out of range", [](SegmentIndex& i) { i.copies[0].mode = 010000; }},
      {"an empty shared run", [](SegmentIndex& i) { i.shares[1].length = 0; }},
      {"a run from a later file", [](SegmentIndex& i) { i.shares[0].file = 3, i.shares[0].source = 4; }},
      {"runs out of order", [](SegmentIndex& i) { std::swap(i.shares[0], i.shares[1]); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SegmentIndex changed = base;
    row.change(changed);
    const Layout bad = with_index(changed);
    EXPECT_EQ(parse_index(bad.archive, bad.archive.size(), bad.header_end, base.header_checksum, read),
              TrailerStatus::damaged);
  }
}

}  // namespace
}  // namespace tolvu

namespace tolvu {
namespace {

// A version added after an archive of 400 bytes: its header (30 bytes),
// one new segment, and an index naming a segment of the version before.
struct VersionLayout {
  SegmentIndex index;
  Bytes archive;
  uint64_t header_end = 430;
};

VersionLayout version_sample() {
  VersionLayout l;
  l.index.header_checksum = 77;
  l.index.files = 3;
  const uint64_t fresh = l.header_end;
  // The first segment, bytes 20 to 120, lies in the version before, which ends at 400; the second
  // starts where the new header ends, at 430.
  l.index.segments = {{20, 100, {{0, 0, 60}, {1, 0, 40}}}, {fresh, 50, {{2, 0, 9}}}};
  VersionRecord version;
  version.number = 2;
  version.time = 1767225600;
  version.first_time = 1767000000;
  version.previous_end = 400;
  // Three files in the header less the one retired.
  version.file_count = 2;
  version.added = 1;
  version.changed = 0;
  version.deleted = 1;
  // One origin for each segment, in the same order.
  version.origins = {{1, TrailerKind::single_stream, 5, 20}, {4, TrailerKind::segment, 77, 35}};
  version.files = {{11, 0644, 1, 2}, {12, 0600, 3, 4}, {13, 0755, 5, 6}};
  version.retired = {1};
  // One list for each file. The lengths add up to the pieces: 40 for file 1, 5 + 4 = 9 for file 2;
  // file 0 has no chunks.
  version.chunks = {{}, {{40, 1, 2}}, {{5, 3, 4}, {4, 5, 6}}};
  l.index.version = version;
  const uint64_t start = fresh + 50 + trailer_size(1);
  l.archive.assign(start, 0x55);
  const Bytes index = serialize_index(l.index, start);
  l.archive.insert(l.archive.end(), index.begin(), index.end());
  return l;
}

TEST(SegmentIndex, AVersionNamesSegmentsOfTheVersionBefore) {
  const VersionLayout l = version_sample();
  SegmentIndex read;
  ASSERT_EQ(parse_index(l.archive, l.archive.size(), l.header_end, 77, read), TrailerStatus::ok);
  EXPECT_EQ(read, l.index);
  VersionRecord record;
  const size_t frame = serialize_index(l.index, 0).size();
  // The record is read from the frame and the archive's size alone, without the header's end or
  // checksum.
  ASSERT_EQ(parse_version_record(std::span<const uint8_t>(l.archive).last(frame), l.archive.size(), record),
            TrailerStatus::ok);
  EXPECT_EQ(record.number, 2u);
  EXPECT_EQ(record.previous_end, 400u);
  EXPECT_EQ(record.file_count, 2u);
  EXPECT_EQ(record.deleted, 1u);

  struct Row {
    const char* what;
    std::function<void(SegmentIndex&)> change;
  };
  // An old segment at 20 with 390 coded bytes would end at 410, past 400. A previous end of 431
  // lies beyond the header end of 430. Retired file 3 is out of range, as the numbers are 0 to 2.
  const Row rows[] = {
      {"an old segment reaching past the version before", [](SegmentIndex& i) { i.segments[0].coded_length = 390; }},
      {"a new segment not where the header ends", [](SegmentIndex& i) { i.segments[1].start += 1; }},
      {"a trailer of the index's kind after a segment",
       [](SegmentIndex& i) { i.version->origins[1].trailer_kind = TrailerKind::segment_index; }},
      {"a retired file past the header", [](SegmentIndex& i) { i.version->retired = {3}; }},
      {"the version before ending after this one begins", [](SegmentIndex& i) { i.version->previous_end = 431; }},
      {"a first version after another", [](SegmentIndex& i) { i.version->number = 1; }},
      {"an empty chunk", [](SegmentIndex& i) { i.version->chunks[1][0].length = 0; }},
      {"a mode beyond the permission bits", [](SegmentIndex& i) { i.version->files[0].mode = 010000; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    VersionLayout bad = l;
    row.change(bad.index);
    // The frame's length was taken before the change, so the cut is right even if a change makes
    // the frame longer or shorter.
    bad.archive.resize(bad.archive.size() - frame);
    const Bytes bytes = serialize_index(bad.index, bad.archive.size());
    bad.archive.insert(bad.archive.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(parse_index(bad.archive, bad.archive.size(), bad.header_end, 77, read), TrailerStatus::damaged);
  }
}

}  // namespace
}  // namespace tolvu

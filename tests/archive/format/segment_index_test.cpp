/*
 * Writes segment indexes with serialize_index, puts them at the tail of made-up archives and
 * checks what parse_index makes of them. The builders return the index beside the archive's bytes,
 * so a test can cut the old index off by its length and append another. Round trips compare the
 * index read with the one written, and size sums pin the width of the optional tables. Apart from
 * a few raw byte edits, the refusal tables change a good index and serialize it again, so the
 * frame itself is sound and the changed value is what must be refused. An index is serialized for
 * the offset it will stand at; offset 0 serves where only its length is wanted.
 */
#include "archive/format/segment_index.h"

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

// The offsets chain, because each segment must start where the trailer before it ends. The first
// starts at 30; its 100 bytes and a trailer for two files (130 bytes) put the second at 260; 50
// bytes and a trailer for one file (91 bytes) put the index at 401.
Layout sample() {
  Layout l;
  l.index.header_checksum = 0x1122334455667788u;
  l.index.files = 3;
  const uint64_t first = l.header_end;
  const uint64_t second = first + 100 + trailer_size(2);
  // Between them the pieces name files 0, 2 and 1, so the header's three files are covered, out of
  // order. The value 2^33 would not survive being stored in 32 bits.
  l.index.segments = {{first, 100, {{0, 0, 500}, {2, 0, 7}}}, {second, 50, {{1, 0, uint64_t{1} << 33}}}};
  const uint64_t start = second + 50 + trailer_size(1);
  // Filler stands in for the header, the segments and their trailers. parse_index still answers
  // ok, so it judges the index and the offsets given to it, not the bytes of the segments.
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
  // The same bytes, but the caller's header has another checksum. The answer is damaged_header and
  // not damaged, which tells a changed header from a broken index.
  EXPECT_EQ(parse_index(l.archive, l.archive.size(), l.header_end, 1, read), TrailerStatus::damaged_header);
}

TEST(SegmentIndex, RefusesWhatDoesNotFit) {
  const Layout l = sample();
  // The index's frame starts with 4 bytes of padding, so this is the offset of the first byte
  // after them. The length does not depend on the start given, which is why 0 will do.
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
    // A fresh copy for each row keeps one row's damage out of the next.
    Bytes archive = l.archive;
    row.change(archive);
    SegmentIndex read;
    EXPECT_EQ(parse_index(archive, archive.size(), row.header_end, l.index.header_checksum, read), row.expected);
  }
  // A piece of a file the header does not have.
  Layout bad = sample();
  // With two files only numbers 0 and 1 exist, while the first segment still has a piece of file
  // 2. The index is serialized again, so its check holds and only the range rule can refuse it.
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

namespace tolvu {
namespace {

Layout with_index(SegmentIndex index) {
  Layout l = sample();
  // The old index must be cut while l.index still describes it; after the assignment below, the
  // length would be that of the new one.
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
  // The copy is file 3 and the shared runs belong to file 4, beyond the three files of sample(),
  // so the count has to grow with them.
  base.files = 5;
  base.forms = {{0, 500, 2}};
  base.copies = {{3, 2, 0xABCDEF, 0644, 1600000000, 5}};
  base.shares = {{4, 0, 100, 0, 10}, {4, 100, 7, 4, 0}};
  const Layout l = with_index(base);
  SegmentIndex read;
  ASSERT_EQ(parse_index(l.archive, l.archive.size(), l.header_end, base.header_checksum, read), TrailerStatus::ok);
  EXPECT_EQ(read, base);
  // Each table is a 4-byte count and its rows: one form of 16 bytes, one copy of 30 and two shared
  // runs of 32 each, 122 bytes in all.
  EXPECT_EQ(sample().archive.size() + 4 + 16 + 4 + 30 + 4 + 64, l.archive.size());  // kind 2 plus the tables

  struct Row {
    const char* what;
    std::function<void(SegmentIndex&)> change;
  };
  // Each row breaks one rule of a good index. The run from a later file is first moved to file 3,
  // because file 4 is the last of the five and has no later file to take from.
  const Row rows[] = {
      {"a form of a file not in the header", [](SegmentIndex& i) { i.forms[0].file = 5; }},
      {"a form with no streams", [](SegmentIndex& i) { i.forms[0].streams = 0; }},
      {"forms out of order",
       [](SegmentIndex& i) {
         // File 0 already has a form, so this also shows that the file numbers must rise strictly:
         // a repeat is as wrong as a step back.
         i.forms.push_back({0, 9, 1});
       }},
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

// Builds an index that uses each part of the tree table, with values at the edges: a time before
// 1970, the largest nanoseconds, and kNoOwner both for a file and for an entry. The refusal tests
// change one value of it at a time.
SegmentIndex with_tree() {
  SegmentIndex index = sample().index;
  index.files = 5;
  // Files 3 and 4 are copies because a hard link is accepted only for a file that is also in this
  // table.
  index.copies = {{3, 2, 0xABCDEF, 0644, 1600000000, 5}, {4, 0, 0x1234, 0600, 1600000001, 6}};
  index.tree.owners = {{0, 0, "root", "root"}, {1000, 100, "ana", "users"}};
  // One owner number for each of the five files, in header order. Numbers 0 and 1 point into
  // owners; kNoOwner is exempt from that range.
  index.tree.file_owners = {0, 1, 1, kNoOwner, 0};
  index.tree.entries = {{EntryKind::directory, 0755, 1600000000, 7, 1, "dir", ""},
                        {EntryKind::symbolic_link, 0777, -5, 0, 0, "dir/link", "../a b"},
                        {EntryKind::fifo, 0640, 1, 999'999'999, kNoOwner, "pipe", ""}};
  index.tree.links = {{3, 2}};
  return index;
}

// What a tree held besides its files: read back as written, in a kind of
// its own that older readers refuse whole, and written only when there is
// something (an index without it is the kind it was before).
TEST(SegmentIndex, TheTreeTable) {
  const SegmentIndex base = with_tree();
  const Layout l = with_index(base);
  SegmentIndex read;
  ASSERT_EQ(parse_index(l.archive, l.archive.size(), l.header_end, base.header_checksum, read), TrailerStatus::ok);
  EXPECT_EQ(read, base);
  // Owners 4 + (10 + 8) + (10 + 8), file owners 4 + 20, entries 4 + (23 + 3) + (23 + 14) + (23 + 4), links 4 + 8.
  SegmentIndex without = base;
  // Dropping the tree leaves the copies, so the difference in size is the tree table alone: 4 + 36
  // + 24 + 4 + 90 + 12 = 170 bytes.
  without.tree = {};
  EXPECT_EQ(with_index(without).archive.size() + 4 + 36 + 24 + 4 + 90 + 12, l.archive.size());
  std::span<const uint8_t> body;
  const std::span<const uint8_t> bytes(l.archive);
  const std::span<const uint8_t> index = bytes.last(serialize_index(base, 0).size());
  // The caller names the kind it understands. A sound frame of another kind is unsupported rather
  // than damaged, so an older reader can say that the archive is newer instead of broken.
  EXPECT_EQ(parse_frame(index, l.archive.size(), TrailerKind::segment_index_forms, body), TrailerStatus::unsupported);
  EXPECT_EQ(parse_frame(index, l.archive.size(), TrailerKind::segment_index, body), TrailerStatus::unsupported);
  EXPECT_EQ(parse_frame(index, l.archive.size(), TrailerKind::segment_index_tree, body), TrailerStatus::ok);
  const Layout plain = with_index(sample().index);
  EXPECT_EQ(parse_frame(std::span<const uint8_t>(plain.archive).last(serialize_index(sample().index, 0).size()),
                        plain.archive.size(), TrailerKind::segment_index, body),
            TrailerStatus::ok);
}

TEST(SegmentIndex, RefusesATreeTableAWriterNeverGives) {
  const SegmentIndex base = with_tree();
  struct Row {
    const char* what;
    std::function<void(SegmentIndex&)> change;
  };
  // Limits are tried one step past the last good value: mode 010000 after 07777, 1'000'000'000
  // nanoseconds after the 999'999'999 that with_tree() uses, and owner 2 where the table has
  // owners 0 and 1. Strings holding a NUL are built with a length, since the constructor without
  // one would stop at it.
  const Row rows[] = {
      {"a link to itself", [](SegmentIndex& i) { i.tree.links[0].target = 3; }},
      {"a link to a later file",
       [](SegmentIndex& i) {
         i.tree.links[0] = {2, 3};
       }},
      {"a link from a file not in the header", [](SegmentIndex& i) { i.tree.links[0].file = 5; }},
      {"a link of a file that is no copy",
       [](SegmentIndex& i) {
         // Both files exist and the target comes first, so what is wrong is only that file 2 is
         // not among the copies.
         i.tree.links[0] = {2, 1};
       }},
      {"a link to a link",
       [](SegmentIndex& i) {
         // File 4 is a copy and follows file 3 in order, but file 3 is itself a link to file 2. A
         // link must name a file that is not a link, so there are no chains to follow.
         i.tree.links.push_back({4, 3});
       }},
      {"links out of order",
       [](SegmentIndex& i) {
         // Each pair matches its copy, 4 of 0 and 3 of 2; only their order is wrong.
         i.tree.links = {{4, 0}, {3, 2}};
       }},
      {"an entry of no kind", [](SegmentIndex& i) { i.tree.entries[0].kind = static_cast<EntryKind>(4); }},
      {"an entry of kind 0", [](SegmentIndex& i) { i.tree.entries[0].kind = static_cast<EntryKind>(0); }},
      {"a mode out of range", [](SegmentIndex& i) { i.tree.entries[0].mode = 010000; }},
      {"nanoseconds out of range", [](SegmentIndex& i) { i.tree.entries[2].mtime_nanoseconds = 1'000'000'000; }},
      {"an empty name", [](SegmentIndex& i) { i.tree.entries[0].name.clear(); }},
      {"a name with a line break", [](SegmentIndex& i) { i.tree.entries[0].name = "a\nb"; }},
      {"a name with a NUL", [](SegmentIndex& i) { i.tree.entries[0].name = std::string("a\0b", 3); }},
      {"a name longer than a header line", [](SegmentIndex& i) { i.tree.entries[0].name = std::string(511, 'n'); }},
      {"a link without text", [](SegmentIndex& i) { i.tree.entries[1].target.clear(); }},
      {"link text past PATH_MAX", [](SegmentIndex& i) { i.tree.entries[1].target = std::string(4096, 't'); }},
      {"link text with a NUL", [](SegmentIndex& i) { i.tree.entries[1].target = std::string("a\0b", 3); }},
      {"a directory with link text", [](SegmentIndex& i) { i.tree.entries[0].target = "x"; }},
      {"an entry's owner out of range", [](SegmentIndex& i) { i.tree.entries[0].owner = 2; }},
      {"a file's owner out of range", [](SegmentIndex& i) { i.tree.file_owners[1] = 2; }},
      {"owners of fewer files than the header", [](SegmentIndex& i) { i.tree.file_owners.pop_back(); }},
      {"an owner name with a NUL", [](SegmentIndex& i) { i.tree.owners[1].user = std::string("a\0", 2); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SegmentIndex changed = base;
    row.change(changed);
    const Layout bad = with_index(changed);
    SegmentIndex read;
    EXPECT_EQ(parse_index(bad.archive, bad.archive.size(), bad.header_end, base.header_checksum, read),
              TrailerStatus::damaged);
  }
}

// Counts that promise more than the bytes left are refused before anything
// is kept: each count of the table set to 2^32 - 1 in turn.
TEST(SegmentIndex, TreeCountsAreCheckedAgainstTheBytesLeft) {
  const SegmentIndex base = with_tree();
  const Layout l = with_index(base);
  SegmentIndex without = base;
  without.tree = {};
  // Where the tree table starts within the frame: after kind 3's body.
  const size_t tree_start = with_index(without).archive.size() - 36;
  // The counts of owners, file owners, entries and links. The owners take 4 + 36 bytes, so the
  // next count is at 40; the file owners take 24, giving 64; the entries take 4 + 90, giving 158.
  const std::vector<size_t> counts = {tree_start, tree_start + 40, tree_start + 64, tree_start + 158};
  for (const size_t at : counts) {
    SCOPED_TRACE(at);
    Bytes archive = l.archive;
    for (size_t i = 0; i < 4; ++i) archive[at + i] = 0xFF;
    // The frame's check must hold for the count to be read at all.
    Bytes body(archive.begin() + static_cast<std::ptrdiff_t>(l.archive.size() - serialize_index(base, 0).size() + 4),
               archive.end() - 36);
    const uint64_t start = l.archive.size() - serialize_index(base, 0).size();
    const Bytes frame = serialize_frame(TrailerKind::segment_index_tree, body, start);
    // The body was copied out above, so the old frame can now be cut away and the one with a fresh
    // check put in its place.
    archive.resize(start);
    archive.insert(archive.end(), frame.begin(), frame.end());
    SegmentIndex read;
    EXPECT_EQ(parse_index(archive, archive.size(), l.header_end, base.header_checksum, read), TrailerStatus::damaged);
  }
}

// Extended attributes of files and entries: a kind after the tree table's,
// which older readers refuse whole; with the tree table empty too.
TEST(SegmentIndex, ExtendedAttributes) {
  SegmentIndex base = with_tree();
  base.tree.file_attributes = {{1, {{"user.a", ""}, {"user.comment", std::string("x\0y", 3)}}},
                               {4, {{"system.posix_acl_access", std::string(70000 / 2, 'v')}}}};
  base.tree.entry_attributes = {{0, {{"user.dir", "d"}}}};
  // Here the tree has no owners, entries or links. The attributes alone must still select their
  // own kind, or they would be lost in writing.
  SegmentIndex alone = sample().index;
  alone.tree.file_attributes = {{2, {{"user.x", "1"}}}};
  for (const SegmentIndex& index : {base, alone}) {
    const Layout l = with_index(index);
    SegmentIndex read;
    ASSERT_EQ(parse_index(l.archive, l.archive.size(), l.header_end, index.header_checksum, read), TrailerStatus::ok);
    EXPECT_EQ(read, index);
    std::span<const uint8_t> body;
    const std::span<const uint8_t> frame = std::span<const uint8_t>(l.archive).last(serialize_index(index, 0).size());
    EXPECT_EQ(parse_frame(frame, l.archive.size(), TrailerKind::segment_index_tree, body), TrailerStatus::unsupported);
    EXPECT_EQ(parse_frame(frame, l.archive.size(), TrailerKind::segment_index_attributes, body), TrailerStatus::ok);
  }
  // 4 + (6 + 10 + 19) + (6 + 27 + 35000) for the files, 4 + (6 + 13) for the entries, after the tree table.
  SegmentIndex without = base;
  without.tree.file_attributes.clear();
  without.tree.entry_attributes.clear();
  EXPECT_EQ(with_index(without).archive.size() + 4 + 35 + 35033 + 4 + 19, with_index(base).archive.size());

  const auto set = [](const char* name) {
    // The length of 3 is given because the name passed in has a NUL in its middle; without it the
    // string would end after one character.
    return [name](SegmentIndex& i) { i.tree.file_attributes[0].attributes[0].name = std::string(name, 3); };
  };
  struct Row {
    const char* what;
    std::function<void(SegmentIndex&)> change;
  };
  const Row rows[] = {
      {"a name with a NUL", set("u\0a")},
      {"an empty name", [](SegmentIndex& i) { i.tree.file_attributes[0].attributes[0].name.clear(); }},
      {"names out of order",
       [](SegmentIndex& i) {
         // This puts "user.comment" before "user.a". Names within one file must ascend.
         std::swap(i.tree.file_attributes[0].attributes[0], i.tree.file_attributes[0].attributes[1]);
       }},
      {"a value past 64 KiB", [](SegmentIndex& i) { i.tree.file_attributes[1].attributes[0].value.resize(65537); }},
      {"a file not in the header", [](SegmentIndex& i) { i.tree.file_attributes[1].item = 5; }},
      {"files out of order", [](SegmentIndex& i) { i.tree.file_attributes[1].item = 1; }},
      {"an entry the tree lacks", [](SegmentIndex& i) { i.tree.entry_attributes[0].item = 3; }},
      {"a file with none", [](SegmentIndex& i) { i.tree.file_attributes[0].attributes.clear(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SegmentIndex changed = base;
    row.change(changed);
    const Layout bad = with_index(changed);
    SegmentIndex read;
    EXPECT_EQ(parse_index(bad.archive, bad.archive.size(), bad.header_end, base.header_checksum, read),
              TrailerStatus::damaged);
  }
  // Counts past the bytes left (the files', the first file's attributes',
  // the entries'), in a frame whose check holds.
  const Layout l = with_index(base);
  // The attribute table follows the tree table, so it starts where the body without attributes
  // ends.
  const size_t table = with_index(without).archive.size() - 36;
  for (const size_t at : {table, table + 8, table + 4 + 35 + 35033}) {
    SCOPED_TRACE(at);
    Bytes archive = l.archive;
    // Two bytes are enough. The first file's attribute count sits after the 4-byte table count and
    // the 4-byte file number and is two bytes wide, and 65535 files or entries would not fit in
    // the bytes left either.
    archive[at] = 0xFF;
    archive[at + 1] = 0xFF;
    const uint64_t start = l.archive.size() - serialize_index(base, 0).size();
    const Bytes body(archive.begin() + static_cast<std::ptrdiff_t>(start + 4), archive.end() - 36);
    const Bytes frame = serialize_frame(TrailerKind::segment_index_attributes, body, start);
    archive.resize(start);
    archive.insert(archive.end(), frame.begin(), frame.end());
    SegmentIndex read;
    EXPECT_EQ(parse_index(archive, archive.size(), l.header_end, base.header_checksum, read), TrailerStatus::damaged);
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

// Builds the second version of an archive. Its header covers three files: the first line is
// inherited, the other two are recorded here. The index names one segment from before offset 400
// and one that follows the new header at 430.
VersionLayout version_sample() {
  VersionLayout l;
  l.index.header_checksum = 77;
  l.index.files = 3;
  const uint64_t fresh = l.header_end;
  l.index.segments = {{20, 100, {{0, 0, 60}, {1, 0, 40}}}, {fresh, 50, {{2, 0, 9}}}};
  VersionRecord version;
  version.number = 2;
  version.time = 1767225600;
  version.first_time = 1767000000;
  version.previous_end = 400;
  // Three files in the header less the one in retired leaves 2.
  version.file_count = 2;
  version.added = 1;
  version.changed = 0;
  version.deleted = 1;
  version.origins = {{1, TrailerKind::single_stream, 5, 20}, {4, TrailerKind::segment, 77, 35}};
  // The first line is the version before's: it records only what changed of it.
  version.inherited = 1;
  version.files = {{12, 0600, 3, 4}, {13, 0755, 5, 6}};
  version.retired = {1};
  // One list for each line in files, whose lengths add up to that file's piece in the segments: 40
  // for file 1, and 5 + 4 = 9 for file 2. The inherited file 0 has its 60 in chunked instead.
  version.chunks = {{{40, 1, 2}}, {{5, 3, 4}, {4, 5, 6}}};
  version.touched = {{0, {11, 0644, 1, 2}}};
  version.chunked = {{0, {{60, 7, 8}}}};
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
  // Only the index's own bytes are passed, with the size of the whole archive beside them, so a
  // version's record can be had from the tail without reading the rest.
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
      {"more lines inherited than the header has", [](SegmentIndex& i) { i.version->inherited = 4; }},
      {"a change to a line it does not inherit", [](SegmentIndex& i) { i.version->touched[0].first = 1; }},
      {"a line's chunks twice", [](SegmentIndex& i) { i.version->chunked.push_back(i.version->chunked[0]); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    VersionLayout bad = l;
    row.change(bad.index);
    // The frame's length was taken from the good index, which is still the one at the tail of this
    // copy.
    bad.archive.resize(bad.archive.size() - frame);
    const Bytes bytes = serialize_index(bad.index, bad.archive.size());
    bad.archive.insert(bad.archive.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(parse_index(bad.archive, bad.archive.size(), bad.header_end, 77, read), TrailerStatus::damaged);
  }
}

}  // namespace
}  // namespace tolvu

namespace tolvu {
namespace {

// A version's record may hold an index of kind 7 inside it.
TEST(SegmentIndex, AVersionHoldsExtendedAttributes) {
  VersionLayout l = version_sample();
  l.index.tree.file_attributes = {{2, {{"user.v", "2"}}}};
  // The index begins after the new segment and its trailer, 430 + 50 + 91 = 571; cutting there
  // drops the index that version_sample() wrote.
  const uint64_t start = l.header_end + 50 + trailer_size(1);
  l.archive.resize(start);
  const Bytes index = serialize_index(l.index, start);
  l.archive.insert(l.archive.end(), index.begin(), index.end());
  SegmentIndex read;
  ASSERT_EQ(parse_index(l.archive, l.archive.size(), l.header_end, 77, read), TrailerStatus::ok);
  EXPECT_EQ(read, l.index);
}

}  // namespace
}  // namespace tolvu

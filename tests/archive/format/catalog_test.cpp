/*
 * Checks that a catalog survives encoding and decoding, and that damaged bytes or contents no
 * writer gives are refused. The builders stack: catalog_of makes a consistent catalog from names,
 * full_catalog fills in the other tables, and versioned_catalog adds a version record. A test
 * takes one of these, may spoil something in it, and compares the decoder's status and, where
 * decoding should succeed, the whole catalog. The last test uses the variants with parity, where
 * one damaged byte must be mended.
 */
#include "archive/format/catalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvu {
namespace {

// A catalog of the given names, one piece each in one segment, with its
// trailer entries.
Catalog catalog_of(const std::vector<std::string>& names) {
  Catalog c;
  c.level = 3;
  c.index.header_checksum = 0x1122334455667788ull;
  IndexedSegment segment;
  segment.start = 300;
  segment.coded_length = 1000;
  c.trailers.emplace_back();
  for (size_t f = 0; f < names.size(); ++f) {
    // Sizes start at 0 and wrap below 5000: file 135 has 4995 bytes and file 136 has 32. So an
    // empty file is covered, and sizes do not simply grow with the line number.
    const int64_t size = static_cast<int64_t>(f * 37 % 5000);
    c.files.push_back({size, names[f]});
    segment.pieces.push_back({static_cast<uint32_t>(f), 0, static_cast<uint64_t>(size)});
    // Pushed in step with the piece above, since a segment's trailer list holds one entry for each
    // of its pieces. An extra entry is one of the cases that must be refused.
    c.trailers[0].push_back({0x9E3779B97F4A7C15ull * (f + 1), static_cast<uint64_t>(size),
                             static_cast<uint64_t>(size / 3), 1'700'000'000 + static_cast<int64_t>(f % 7) * 3600 - 5000,
                             static_cast<uint32_t>(f * 999), static_cast<uint16_t>(f % 2 ? 0644 : 0755),
                             static_cast<uint8_t>(f % 5)});
  }
  c.index.files = static_cast<uint32_t>(names.size());
  c.index.segments.push_back(segment);
  return c;
}

std::vector<std::string> many(size_t n, const std::function<std::string(size_t)>& name) {
  std::vector<std::string> names;
  for (size_t i = 0; i < n; ++i) names.push_back(name(i));
  return names;
}

// Forms, copies, shares, every kind of entry, owners and links.
Catalog full_catalog() {
  // The order of these names matters: the tables below refer to files by their position here, 0 to
  // 5.
  Catalog c = catalog_of({"b/one.txt", "a/two", "b/one.txt.orig", "a/z/deep", "a/two.link", "c"});
  IndexedSegment second;
  second.start = 1;  // anywhere: the placement is its reader's to check
  second.coded_length = 77;
  // A file in two pieces across segments, and an empty one.
  c.index.segments[0].pieces[3].length = 10;
  // File 3 has 3 * 37 = 111 bytes. The first segment now holds 10 of them, so this piece starts at
  // 10 and holds the other 101.
  second.pieces.push_back({3, 10, static_cast<uint64_t>(c.files[3].size) - 10});
  c.trailers.push_back({{1, 2, 3, -4, 5, 06, 7}});
  c.index.segments.push_back(second);
  c.index.forms = {{1, 9000, 2}, {3, 5, 1}};
  c.index.copies = {{4, 1, 0xABCDEFull, 0600, -12, 999'999'999}, {5, 0, 7, 0, 1, 0}};
  // Sorted by the first number, then by the second: (2, 0), (2, 200), (3, 0). Swapping the first
  // and last must make the catalog refused.
  c.index.shares = {{2, 0, 100, 0, 5}, {2, 200, 1, 2, 0}, {3, 0, 10, 3, 0}};
  c.index.tree.owners = {{0, 0, "root", "root"}, {1000, 100, "\x01odd", ""}};
  // One element for each of the six files, each an index into the two owners above or kNoOwner. An
  // index of 2 would be refused.
  c.index.tree.file_owners = {0, 1, kNoOwner, 1, 0, 0};
  c.index.tree.entries = {{EntryKind::directory, 0755, 5, 6, 0, "a", ""},
                          {EntryKind::directory, 0700, 5, 7, kNoOwner, "a/z", ""},
                          {EntryKind::symbolic_link, 0777, -1, 0, 1, "a/ln", std::string(4095, 'x')},
                          {EntryKind::fifo, 0600, 0, 0, 0, "fifo", ""}};
  // A link has to name a file that is in the copies table, as file 4 is; file 3 is not, and a link
  // of it is refused.
  c.index.tree.links = {{4, 1}};
  return c;
}

Catalog versioned_catalog() {
  Catalog c = full_catalog();
  VersionRecord v;
  v.number = 3;
  v.time = 1'800'000'000;
  v.first_time = 1'700'000'000;
  v.previous_end = 12345;
  v.file_count = 4;
  v.inherited = 2;
  v.added = 1;
  v.changed = 2;
  v.deleted = 1;
  v.origins = {{4, TrailerKind::segment, 99, 300}, {0, TrailerKind::single_stream, 98, 5}};
  // One record for each line that is not inherited: six files less two inherited leaves four. The
  // inheriting catalog further down keeps the same rule with three lines, one inherited and two
  // records.
  v.files = {{1, 0644, 10, 11, true}, {2, 0, -3, 0, false}, {3, 07777, 0, 999'999'999, true}, {4, 0, 0, 0, true}};
  v.touched = {{0, {5, 0600, 1, 2, true}}};
  v.chunked = {{1, {{100, 1, 2}, {5, 3, 4}}}};
  v.retired = {0, 1};
  v.chunks = {{{4096, 7, 8}}, {}, {{1, 9, 10}, {2, 11, 12}}};
  c.index.version = v;
  return c;
}

TEST(Catalog, RoundTrips) {
  const struct {
    const char* what;
    Catalog catalog;
  } cases[] = {
      {"empty", Catalog{}},
      {"odd names", catalog_of({"ctl\x01\x7f\x1b", "bad\xff\xfe utf-8", "\xc3(", std::string(510, 'n'),
                                std::string(509, 'n') + "m", "a b\tc", "same", "same", "x/./y"})},
      {"thousands in one directory",
       catalog_of(many(3000, [](size_t i) { return std::string("dir/f").append(std::to_string(i * 7919 % 3000)); }))},
      {"deep tree", catalog_of(many(60,
                                    [](size_t i) {
                                      std::string name;
                                      for (size_t d = 0; d <= i; ++d)
                                        name.append("d").append(std::to_string(d)).append("/");
                                      return name + "leaf";
                                    }))},
      {"every table", full_catalog()},
      {"a version", versioned_catalog()},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> encoded = encode_catalog(c.catalog);
    Catalog back;
    // Stops the test on failure, as there would be no decoded catalog worth comparing.
    ASSERT_EQ(decode_catalog(encoded, back), CatalogStatus::ok) << c.what;
    EXPECT_TRUE(back == c.catalog) << c.what;
  }
}

TEST(Catalog, VersionThatInheritsSpeaksOfItsOwnLinesOnly) {
  Catalog c = versioned_catalog();
  c.index.version->inherits_index = true;
  Catalog back;
  // Its pieces and tables name inherited lines: no writer gives that.
  EXPECT_EQ(decode_catalog(encode_catalog(c), back), CatalogStatus::damaged);
  Catalog own = catalog_of({"a", "b", "c"});
  own.index.segments[0].pieces.erase(own.index.segments[0].pieces.begin());
  own.trailers[0].erase(own.trailers[0].begin());
  // Its names and sizes are of its own lines; the inherited line's are the
  // version before's.
  own.files.erase(own.files.begin());
  VersionRecord v;
  v.number = 2;
  v.previous_end = 10;
  v.inherited = 1;
  v.inherits_index = true;
  v.origins = {{1, TrailerKind::segment, 1, 300}};
  v.files = {{1, 0, 0, 0, true}, {2, 0, 0, 0, true}};
  v.retired = {0};
  own.index.version = v;
  ASSERT_EQ(decode_catalog(encode_catalog(own), back), CatalogStatus::ok);
  EXPECT_TRUE(back == own);
}

TEST(Catalog, RefusesWhatNoWriterGives) {
  const struct {
    const char* what;
    std::function<void(Catalog&)> change;
  } cases[] = {
      {"empty name", [](Catalog& c) { c.files[0].name = ""; }},
      {"LF in a name", [](Catalog& c) { c.files[0].name = "a\nb"; }},
      {"CR in a name", [](Catalog& c) { c.files[0].name = "a\rb"; }},
      {"0x1A in a name", [](Catalog& c) { c.files[0].name = "a\x1a"; }},
      {"NUL in a name", [](Catalog& c) { c.files[0].name = std::string("a\0b", 3); }},
      {"4,096 bytes", [](Catalog& c) { c.files[0].name = std::string(4096, 'n'); }},
      {"absolute", [](Catalog& c) { c.files[0].name = "/etc/passwd"; }},
      {"up the tree", [](Catalog& c) { c.files[0].name = "a/../../b"; }},
      {"piece of no file", [](Catalog& c) { c.index.segments[0].pieces[0].file = 99; }},
      {"copy of a later file", [](Catalog& c) { c.index.copies[0].source = 5; }},
      {"shares out of order", [](Catalog& c) { std::swap(c.index.shares[0], c.index.shares[2]); }},
      {"mode", [](Catalog& c) { c.trailers[0][0].mode = 010000; }},
      {"nanoseconds", [](Catalog& c) { c.trailers[0][0].mtime_nanoseconds = 1'000'000'000; }},
      {"link of no copy",
       [](Catalog& c) {
         // File 3 exists but is no copy; the copies are files 4 and 5.
         c.index.tree.links = {{3, 1}};
       }},
      {"link text of a directory", [](Catalog& c) { c.index.tree.entries[0].target = "x"; }},
      {"owner", [](Catalog& c) { c.index.tree.file_owners[0] = 2; }},
      {"trailer entry of no piece", [](Catalog& c) { c.trailers[0].push_back({}); }},
      {"form of no line",
       [](Catalog& c) {
         c.index.forms.push_back({99, 1, 1});
       }},
  };
  for (const auto& c : cases) {
    // Starts from a new full catalog each time, which round-trips as it stands, so a refusal comes
    // from this one change. The encoder has to write the bad catalog as given, for the decoder to
    // be what refuses it.
    Catalog bad = full_catalog();
    c.change(bad);
    Catalog back;
    EXPECT_EQ(decode_catalog(encode_catalog(bad), back), CatalogStatus::damaged) << c.what;
  }
}

// Any one byte changed, or the bytes cut anywhere: refused, never another
// catalog.
TEST(Catalog, DamageAndCutsAreRefused) {
  const Catalog catalog = versioned_catalog();
  const std::vector<uint8_t> encoded = encode_catalog(catalog);
  for (size_t i = 0; i < encoded.size(); ++i) {
    // The lowest bit, the highest bit and all bits; none of the masks is zero, so the byte does
    // change.
    for (const uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::vector<uint8_t> damaged = encoded;
      damaged[i] ^= flip;
      Catalog back;
      const CatalogStatus status = decode_catalog(damaged, back);
      EXPECT_NE(status, CatalogStatus::ok) << "byte " << i;
    }
  }
  // From no bytes at all up to one short of the whole. A cut must give `damaged`, while a changed
  // byte above may give any status but ok.
  for (size_t length = 0; length < encoded.size(); ++length) {
    Catalog back;
    EXPECT_EQ(decode_catalog(std::span(encoded).first(length), back), CatalogStatus::damaged) << length;
  }
}

// The parity's last part, the XOR of the blocks, is as long as a block.
size_t parity_block_bytes(uint64_t length) {
  // One block for each whole KiB, at least 1 and at most 64, with the block length rounded up. A
  // length of 10000 gives 9 blocks of 1112 bytes; below 2048 there is one block, as long as the
  // catalog itself.
  const uint64_t k = std::clamp<uint64_t>(length / 1024, 1, 64);
  return static_cast<size_t>((length + k - 1) / k);
}

TEST(Catalog, AnyDamagedBlockIsRebuiltFromTheParityAndSaid) {
  // Small (its parity a copy of it) and large (64 blocks).
  Catalog large = full_catalog();
  for (int i = 0; i < 6000; ++i) large.files.push_back({i * 37, "many/names/file-" + std::to_string(i * 7919)});
  // The count and the owners have to grow with the file list, which the owners match one for one.
  // The first six files keep the owners they had.
  large.index.files = static_cast<uint32_t>(large.files.size());
  large.index.tree.file_owners.resize(large.files.size(), kNoOwner);
  for (const Catalog& catalog : {full_catalog(), large}) {
    const std::vector<uint8_t> guarded = encode_catalog_with_parity(catalog);
    const uint64_t length = encode_catalog(catalog).size();
    ASSERT_EQ(guarded.size(), length + catalog_parity_length(length));
    // The step gives at most 97 positions spread over the catalog and the parity after it, so
    // damage to the parity alone must be reported as mended too.
    for (size_t at = 0; at < guarded.size(); at += 1 + guarded.size() / 97) {
      std::vector<uint8_t> damaged = guarded;
      damaged[at] ^= 0x10;
      Catalog back;
      const CatalogRead read = decode_catalog_with_parity(damaged, length, back);
      ASSERT_EQ(read.status, CatalogStatus::ok) << at;
      EXPECT_TRUE(read.mended) << at;
      EXPECT_TRUE(back == catalog) << at;
    }
    Catalog intact;
    const CatalogRead read = decode_catalog_with_parity(guarded, length, intact);
    EXPECT_EQ(read.status, CatalogStatus::ok);
    EXPECT_FALSE(read.mended);
    // A block damaged and the parity's XOR of it: beyond one parity.
    std::vector<uint8_t> two = guarded;
    two[1] ^= 1;
    // The first byte changed is in the first block, this one at the same place in the XOR block.
    // Rebuilding the first block from the others and that XOR would therefore give wrong bytes,
    // and the read must end as damaged.
    two[guarded.size() - parity_block_bytes(length) + 1] ^= 1;
    Catalog back;
    EXPECT_EQ(decode_catalog_with_parity(two, length, back).status, CatalogStatus::damaged);
  }
}

}  // namespace
}  // namespace tolvu

// The catalogued form: all that describes the files is the catalog at the
// end, kept twice, with its head twice. One damaged byte of it is said and
// read past; damage to both copies, or a cut into them, extracts nothing;
// listing, and adding a version of an unchanged tree, read no segment.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/format/catalog.h"
#include "support/archive_bytes.h"
#include "support/collecting_events.h"
#include "support/files.h"
#include "support/status.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;
using Tree = std::map<std::string, std::string>;

std::string words(uint32_t seed, size_t size) {
  static const char* const kWords[] = {"tree ", "file ", "of ", "the ", "names ", "kept ", "twice\n"};
  std::string text;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    text += kWords[(seed >> 16) % 7];
  }
  return text;
}

class Catalogued : public test_support::TempDirectory {
 public:
  Catalogued() : TempDirectory("tolvu-catalog") {}

  void put(const Tree& tree) {
    fs::remove_all(dir() / "in");
    for (const auto& [name, bytes] : tree) write_file(dir() / "in" / name, bytes);
  }
  CompressOptions options(int level = 1) const {
    CompressOptions options;
    options.level = level;
    options.threads = 2;
    options.directory = (dir() / "in").string();
    return options;
  }
  Status compress(int level = 1) const {
    test_support::CollectingEvents events;
    return compress_archive(path(), {"d"}, options(level), events);
  }
  Status update(std::string* problems = nullptr) const {
    test_support::CollectingEvents events;
    const Status status = update_archive(path(), {"d"}, options(), events);
    if (problems) *problems = events.problems;
    return status;
  }
  // What extraction of bytes gives (every regular file under out/d), and
  // its status.
  Tree extract(const std::string& bytes, Status& status, const std::string& version = "") const {
    write_file(dir() / "x.tlv", bytes);
    fs::remove_all(dir() / "out");
    fs::create_directories(dir() / "out");
    ExtractOptions options;
    options.directory = (dir() / "out").string();
    options.version = version;
    test_support::CollectingEvents events;
    status = extract_archive((dir() / "x.tlv").string(), options, events);
    Tree got;
    if (fs::exists(dir() / "out" / "d")) {
      for (const auto& entry : fs::recursive_directory_iterator(dir() / "out" / "d")) {
        if (entry.is_regular_file()) got[fs::relative(entry.path(), dir() / "out").string()] = read_file(entry.path());
      }
    }
    return got;
  }
  // What listing bytes gives: every entry's name.
  std::vector<std::string> listed(const std::string& bytes, Status& status) const {
    write_file(dir() / "l.tlv", bytes);
    std::vector<ArchiveEntry> entries;
    ArchiveListing listing;
    test_support::CollectingEvents events;
    status = list_archive((dir() / "l.tlv").string(), entries, listing, events);
    std::vector<std::string> names;
    for (const ArchiveEntry& entry : entries) names.push_back(entry.name);
    return names;
  }
  std::string path() const { return (dir() / "a.tlv").string(); }
};

Tree first_tree() {
  return {{"d/a.txt", words(1, 3000)},
          {"d/b.txt", words(2, 9000)},
          {"d/sub/c.txt", words(3, 500)},
          {"d/sub/same.txt", words(2, 9000)}};
}

// Where the catalog's copies and heads begin: every byte from there on
// describes the files.
size_t catalog_start(const std::string& bytes) {
  CatalogHead head;
  const std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(parse_catalog_head(all.last(2 * kCatalogHeadFrameBytes), all.size(), head), TrailerStatus::ok);
  return bytes.size() - 2 * kCatalogHeadFrameBytes - head.length - catalog_parity_length(head.length);
}

TEST(CatalogArchive, AnyOneDamagedByteOfItsCatalogIsSaidAndTheFilesStillComeBack) {
  Catalogued c;
  c.put(first_tree());
  ASSERT_EQ(c.compress(0), Status{});
  const std::string bytes = read_file(c.path());
  ASSERT_EQ(bytes.rfind("tolvu catalog -0\r\n\x1a", 0), 0u);
  const size_t start = catalog_start(bytes);
  Status status;
  ASSERT_EQ(c.extract(bytes, status), first_tree());
  ASSERT_EQ(status, Status{});
  const std::vector<std::string> names = c.listed(bytes, status);
  ASSERT_EQ(status, Status{});
  // Every byte of its end, and of its first line: listed whole and said;
  // one in eight of them extracted too.
  const size_t header = bytes.find('\x1a') + 1;
  for (size_t at = 0; at < bytes.size(); at = at + 1 == header ? start : at + 1) {
    SCOPED_TRACE("byte " + std::to_string(at));
    std::string damaged = bytes;
    damaged[at] ^= 0x10;
    const ErrorCode said = at < header ? ErrorCode::catalog_header_damaged : ErrorCode::catalog_mended;
    EXPECT_EQ(c.listed(damaged, status), names);
    EXPECT_EQ(status.code, said);
    if (at % 8 != 0) continue;
    EXPECT_EQ(c.extract(damaged, status), first_tree());
    EXPECT_EQ(status.code, said);
  }
}

TEST(CatalogArchive, CatalogAndParityDamagedOrCutExtractNothing) {
  Catalogued c;
  c.put(first_tree());
  ASSERT_EQ(c.compress(), Status{});
  const std::string bytes = read_file(c.path());
  const size_t start = catalog_start(bytes);
  const size_t copy = (bytes.size() - 2 * kCatalogHeadFrameBytes - start) / 2;
  Status status;
  for (size_t at : {size_t{0}, copy / 2, copy - 9}) {
    std::string damaged = bytes;
    damaged[start + at] ^= 1;
    damaged[start + copy + at] ^= 1;
    EXPECT_TRUE(c.extract(damaged, status).empty());
    EXPECT_EQ(status.code, ErrorCode::index_missing);
  }
  // Cut anywhere before its last head: nothing is read as a catalog that
  // is not whole. Cut after the first head, it is whole.
  for (size_t keep = start; keep < bytes.size(); keep += 37) {
    if (keep == bytes.size() - kCatalogHeadFrameBytes) continue;
    SCOPED_TRACE("cut to " + std::to_string(keep));
    EXPECT_TRUE(c.extract(bytes.substr(0, keep), status).empty());
    EXPECT_FALSE(status.ok());
  }
  EXPECT_EQ(c.extract(bytes.substr(0, bytes.size() - kCatalogHeadFrameBytes), status), first_tree());
  EXPECT_EQ(status, Status{});
}

// Segments overwritten: what reads only catalogs still works.
std::string without_segments(const std::string& bytes, size_t from, size_t to) {
  std::string blank = bytes;
  for (size_t i = from; i < to; ++i) blank[i] = 0;
  return blank;
}

TEST(CatalogArchive, VersionsHoldWhatChangedAndListingReadsNoSegment) {
  Catalogued c;
  Tree tree = first_tree();
  c.put(tree);
  ASSERT_EQ(c.update(), Status{});
  const std::string first = read_file(c.path());
  // Renamed, deleted, changed and added: the renamed file's bytes are the
  // archive's already.
  Tree second = tree;
  second["d/moved/b.txt"] = second["d/b.txt"];
  second.erase("d/b.txt");
  second.erase("d/a.txt");
  second["d/sub/c.txt"] += "one more line\n";
  second["d/new.txt"] = words(9, 700);
  c.put(second);
  ASSERT_EQ(c.update(), Status{});
  const std::string two = read_file(c.path());
  // The renamed file is described, never coded again.
  Catalog catalog;
  ASSERT_TRUE(test_support::catalog_of(two, catalog));
  ASSERT_TRUE(catalog.index.version);
  const uint32_t inherited = catalog.index.version->inherited;
  for (size_t f = 0; f < catalog.files.size(); ++f) {
    if (catalog.files[f].name != "d/moved/b.txt") continue;
    for (const IndexedSegment& segment : catalog.index.segments) {
      for (const SegmentPiece& piece : segment.pieces) EXPECT_NE(piece.file, inherited + f);
    }
  }
  Tree third = second;
  third["d/a.txt"] = tree["d/a.txt"];  // the same name again, as it was
  c.put(third);
  ASSERT_EQ(c.update(), Status{});
  const std::string three = read_file(c.path());
  Status status;
  EXPECT_EQ(c.extract(three, status, "1"), tree);
  EXPECT_EQ(c.extract(three, status, "2"), second);
  EXPECT_EQ(c.extract(three, status), third);
  EXPECT_EQ(status, Status{});

  // The segments of the first version gone: listing every version still
  // reads, as the catalogs alone describe them.
  const std::string blank = without_segments(three, first.find('\x1a') + 1, catalog_start(first));
  write_file(c.path(), blank);
  for (const char* version : {"1", "2", "3"}) {
    SCOPED_TRACE(version);
    std::vector<ArchiveEntry> entries;
    ArchiveListing listing;
    listing.version = version;
    test_support::CollectingEvents events;
    EXPECT_EQ(list_archive(c.path(), entries, listing, events), Status{}) << events.problems;
    EXPECT_EQ(listing.versions.size(), 3u);
    size_t files = 0;
    for (const ArchiveEntry& entry : entries) files += entry.entry_type == EntryType::file;
    const Tree& expected = version[0] == '1' ? tree : version[0] == '2' ? second : third;
    EXPECT_EQ(files, expected.size());
  }
  // Nor does adding a version of the same tree read them.
  std::string problems;
  EXPECT_EQ(c.update(&problems), Status{}) << problems;
  EXPECT_EQ(read_file(c.path()).compare(0, blank.size(), blank), 0);
}

}  // namespace
}  // namespace tolvu

namespace tolvu {
namespace {

// The archive with its catalog changed by change, written again whole.
std::string with_catalog(const std::string& bytes, const std::function<void(Catalog&)>& change) {
  Catalog catalog;
  EXPECT_TRUE(test_support::catalog_of(bytes, catalog));
  change(catalog);
  const size_t start = catalog_start(bytes);
  const std::vector<uint8_t> end = catalog_end(catalog, start);
  return bytes.substr(0, start) + std::string(end.begin(), end.end());
}

TEST(CatalogArchive, AFileFromSharedRunsOrPiecesIsCheckedWhole) {
  Catalogued c;
  // Varied enough to be cut into many chunks, the same in both files.
  std::string shared;
  for (uint32_t seed = 5; shared.size() < 60000;) {
    seed = seed * 1103515245u + 12345u;
    shared += static_cast<char>('a' + (seed >> 16) % 26);
  }
  const Tree tree = {{"d/a.txt", shared}, {"d/b.txt", words(6, 3000) + shared}};
  c.put(tree);
  ASSERT_EQ(c.compress(), Status{});
  const std::string bytes = read_file(c.path());
  Catalog catalog;
  ASSERT_TRUE(test_support::catalog_of(bytes, catalog));
  ASSERT_FALSE(catalog.index.shares.empty());
  ASSERT_FALSE(catalog.index.whole_checksums.empty());
  Status status;
  EXPECT_EQ(c.extract(bytes, status), tree);
  // A run that points a byte off, in a catalog that is otherwise whole:
  // the file it gives is not that file, and it is not left.
  ASSERT_GT(catalog.index.shares[0].source_offset, 0u);
  const std::string off = with_catalog(bytes, [](Catalog& k) { k.index.shares[0].source_offset -= 1; });
  const std::string sharing = catalog.files[catalog.index.shares[0].file].name;
  const std::string source = catalog.files[catalog.index.shares[0].source].name;
  ASSERT_NE(sharing, source);
  const Tree got = c.extract(off, status);
  EXPECT_EQ(status.code, ErrorCode::file_damaged);
  EXPECT_EQ(got.count(sharing), 0u);
  EXPECT_EQ(got.count(source), 1u);
  if (got.count(source)) EXPECT_EQ(got.at(source), tree.at(source));
}

}  // namespace
}  // namespace tolvu

namespace tolvu {
namespace {

TEST(CatalogArchive, OddLongAndManyNamesComeBackThroughVersions) {
  Catalogued c;
  Tree tree;
  tree["d/\x01\t\x7f control"] = "c\n";
  tree["d/\xff\xfe not utf-8"] = "u\n";
  tree["d/" + std::string(250, 'n') + "/" + std::string(250, 'm')] = "long\n";
  std::string deep = "d";
  for (int i = 0; i < 40; ++i) deep += "/" + std::to_string(i);
  tree[deep + "/leaf"] = "deep\n";
  for (int i = 0; i < 2000; ++i) tree["d/many/f" + std::to_string(i * 7919 % 100000)] = std::to_string(i);
  c.put(tree);
  test_support::CollectingEvents events;
  ASSERT_EQ(update_archive(c.path(), {"d"}, c.options(0), events), Status{}) << events.problems;
  Tree second = tree;
  second.erase("d/\x01\t\x7f control");
  second["d/many/f7919"] = "changed";
  second["d/\x02 new"] = "n\n";
  c.put(second);
  ASSERT_EQ(update_archive(c.path(), {"d"}, c.options(0), events), Status{}) << events.problems;
  const std::string bytes = read_file(c.path());
  Status status;
  EXPECT_EQ(c.extract(bytes, status, "1"), tree);
  EXPECT_EQ(c.extract(bytes, status), second);
  EXPECT_EQ(status, Status{});
}

}  // namespace
}  // namespace tolvu

namespace tolvu {
namespace {

// Names far longer than a header line holds (3,000 bytes here: with the
// directories above them they must still be paths the system opens),
// kept by the catalogued form whichever it would otherwise have been (one
// stream, for two files), and through a version; the one-stream form asked
// for still leaves them out.
TEST(CatalogArchive, LongNamesAreKept) {
  Catalogued c;
  std::string name = "d";
  while (name.size() + 251 < 3000) name += "/" + std::string(250, static_cast<char>('a' + name.size() % 26));
  name += "/" + std::string(3000 - name.size() - 1, 'z');
  Tree tree = {{name, "at the end of a long path\n"}, {"d/short", "s\n"}};
  c.put(tree);
  test_support::CollectingEvents events;
  CompressOptions one = c.options(1);
  one.threads = 1;
  ASSERT_EQ(compress_archive(c.path(), {"d"}, one, events), Status{}) << events.problems;
  const std::string bytes = read_file(c.path());
  EXPECT_EQ(bytes.rfind("tolvu catalog -1", 0), 0u);
  Status status;
  EXPECT_EQ(c.extract(bytes, status), tree);
  EXPECT_EQ(status, Status{});
  tree[name] += "changed\n";
  c.put(tree);
  ASSERT_EQ(update_archive(c.path(), {"d"}, c.options(1), events), Status{}) << events.problems;
  EXPECT_EQ(c.extract(read_file(c.path()), status), tree);
  CompressOptions stream = one;
  stream.single_stream = true;
  test_support::CollectingEvents left;
  EXPECT_EQ(compress_archive((c.dir() / "s.tlv").string(), {"d"}, stream, left).code, ErrorCode::name_too_long);
}

}  // namespace
}  // namespace tolvu

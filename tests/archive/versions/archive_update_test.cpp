// Adding versions to an archive: each version extracts as the tree was,
// nothing before the old end is ever written, and a version cut short or
// damaged leaves the one before it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "support/collecting_events.h"
#include "support/english_prose.h"
#include "support/files.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;
using test_support::CollectingEvents;
using test_support::read_file;
using test_support::write_file;
using Tree = std::map<std::string, std::string>;

Tree read_tree(const fs::path& root) {
  Tree tree;
  if (!fs::exists(root)) return tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) tree[fs::relative(entry.path(), root).string()] = read_file(entry.path());
  }
  return tree;
}

// Makes the tree under root/src as given, touching only what differs.
void make_tree(const fs::path& root, const Tree& tree) {
  for (const auto& [name, bytes] : read_tree(root / "src")) {
    if (!tree.count("src/" + name)) fs::remove(root / "src" / name);
  }
  for (const auto& [name, bytes] : tree) {
    if (!fs::exists(root / name) || read_file(root / name) != bytes) write_file(root / name, bytes);
  }
}

// Prose of this size, different for each seed.
std::string text(int seed, size_t size) {
  const std::string prose = test_support::english_prose();
  std::string out;
  for (size_t at = static_cast<size_t>(seed) * 131; out.size() < size; at += 977) {
    out += prose.substr(at % prose.size(), 300) + std::to_string(seed) + "\n";
  }
  out.resize(size);
  return out;
}

struct Run {
  Status status;
  CollectingEvents events;
};

Status update(const fs::path& root, const fs::path& archive, int level = -1) {
  CompressOptions options;
  options.level = level;
  options.directory = root.string();
  CollectingEvents events;
  return update_archive(archive.string(), {"src"}, options, events);
}

Tree extract(const fs::path& archive, const fs::path& out, const std::string& version, CollectingEvents& events,
             Status& status) {
  fs::remove_all(out);
  fs::create_directories(out);
  ExtractOptions options;
  options.directory = out.string();
  options.version = version;
  status = extract_archive(archive.string(), options, events);
  return read_tree(out);
}

// Makes the archive of root/src as it is, the way a first version is made
// without -u (one stream with threads 1, segments with more).
void compress_tree(const fs::path& root, const fs::path& archive, int level, int threads, bool indexed = false) {
  CompressOptions options;
  options.level = level;
  options.threads = threads;
  options.indexed = indexed;
  options.directory = root.string();
  CollectingEvents made;
  ASSERT_TRUE(compress_archive(archive.string(), {"src"}, options, made).ok()) << made.problems;
}

// The three versions every layout is taken through.
std::vector<Tree> versions() {
  Tree first = {{"src/a.txt", text(1, 3000)},
                {"src/b.txt", text(2, 5000)},
                {"src/c.txt", text(3, 400)},
                {"src/d/e.txt", text(4, 7000)}};
  Tree second = first;
  second["src/a.txt"] += "a line more\n";
  second.erase("src/b.txt");
  second["src/new.txt"] = text(5, 2000);
  Tree third = second;
  third["src/d/e.txt"] = text(6, 6500);
  third["src/copy.txt"] = second["src/c.txt"];
  third["src/b.txt"] = text(7, 100);  // back, with other bytes
  return {first, second, third};
}

struct Layout {
  const char* name;
  int threads;
};

TEST(ArchiveUpdate, EveryVersionExtractsAsTheTreeWas) {
  for (const Layout layout : {Layout{"one stream", 1}, Layout{"segmented", 2}}) {
    SCOPED_TRACE(layout.name);
    test_support::TempDirectory temp;
    const fs::path archive = temp.dir() / "a.tlv";
    const std::vector<Tree> trees = versions();
    make_tree(temp.dir(), trees[0]);
    compress_tree(temp.dir(), archive, 1, layout.threads);
    std::string before = read_file(archive);
    for (size_t v = 1; v < trees.size(); ++v) {
      make_tree(temp.dir(), trees[v]);
      ASSERT_TRUE(update(temp.dir(), archive).ok());
      const std::string after = read_file(archive);
      // The version before is still there, byte for byte.
      ASSERT_GT(after.size(), before.size());
      EXPECT_EQ(after.substr(0, before.size()), before);
      before = after;
    }
    for (size_t v = 0; v < trees.size(); ++v) {
      SCOPED_TRACE("version " + std::to_string(v + 1));
      CollectingEvents events;
      Status status;
      const Tree got = extract(archive, temp.dir() / "out", std::to_string(v + 1), events, status);
      EXPECT_TRUE(status.ok()) << events.problems;
      Tree expected;
      for (const auto& [name, bytes] : trees[v]) expected[name] = bytes;
      EXPECT_EQ(got, expected);
    }
    // The newest by default; every version's bytes tested.
    CollectingEvents events;
    Status status;
    EXPECT_EQ(extract(archive, temp.dir() / "out", "", events, status), trees[2]);
    ExtractOptions test;
    test.test_only = true;
    CollectingEvents tested;
    EXPECT_TRUE(extract_archive(archive.string(), test, tested).ok()) << tested.problems;
    EXPECT_EQ(tested.summary.verified_files, tested.summary.files);
    EXPECT_GT(tested.summary.files, static_cast<int64_t>(trees[2].size()));  // earlier versions' files too

    std::vector<ArchiveEntry> entries;
    ArchiveListing listing;
    CollectingEvents listed;
    ASSERT_TRUE(list_archive(archive.string(), entries, listing, listed).ok());
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const ArchiveEntry& e) { return e.entry_type == EntryType::file; }),
              static_cast<std::ptrdiff_t>(trees[2].size()));
    ASSERT_EQ(listing.versions.size(), 3u);
    EXPECT_EQ(listing.versions[1].added, 1u);
    EXPECT_EQ(listing.versions[1].changed, 1u);
    EXPECT_EQ(listing.versions[1].deleted, 1u);
    EXPECT_EQ(listing.versions[2].added, 2u);
    EXPECT_EQ(listing.versions[2].changed, 1u);
    EXPECT_EQ(listing.versions[2].files, static_cast<int64_t>(trees[2].size()));
  }
}

TEST(ArchiveUpdate, UnchangedFilesAreNotCodedAgain) {
  test_support::TempDirectory temp;
  const fs::path archive = temp.dir() / "a.tlv";
  Tree tree = {{"src/big.txt", text(1, 60000)}, {"src/small.txt", "one line\n"}};
  make_tree(temp.dir(), tree);
  compress_tree(temp.dir(), archive, 1, 1);
  const auto first = fs::file_size(archive);
  // Nothing changed: no version.
  ASSERT_TRUE(update(temp.dir(), archive).ok());
  EXPECT_EQ(fs::file_size(archive), first);
  // A new time on the same bytes: a version, with no file coded again.
  const fs::path big = temp.dir() / "src/big.txt";
  fs::last_write_time(big, fs::last_write_time(big) - std::chrono::hours(30));
  write_file(temp.dir() / "src/small.txt", "two lines\nnow\n");
  ASSERT_TRUE(update(temp.dir(), archive).ok());
  EXPECT_LT(fs::file_size(archive) - first, 1000u);
  CollectingEvents events;
  Status status;
  fs::remove_all(temp.dir() / "out");
  EXPECT_EQ(extract(archive, temp.dir() / "out", "", events, status).at("src/small.txt"), "two lines\nnow\n");
  EXPECT_EQ(fs::last_write_time(temp.dir() / "out/src/big.txt"), fs::last_write_time(big));
}

// A file renamed or moved (a directory of them too), or one whose bytes
// come back as an earlier version had them, is a copy of what the archive
// holds: its version costs the names, not the bytes, and every version
// still reads.
TEST(ArchiveUpdate, RenamedFilesCostTheirNamesNotTheirBytes) {
  test_support::TempDirectory temp;
  const fs::path archive = temp.dir() / "a.tlv";
  Tree first;
  for (int i = 0; i < 12; ++i) first["src/d/f" + std::to_string(i) + ".txt"] = text(20 + i, 3000 + 500 * i);
  first["src/keep.txt"] = text(2, 5000);
  make_tree(temp.dir(), first);
  ASSERT_TRUE(update(temp.dir(), archive, 1).ok());
  const auto before = fs::file_size(archive);
  uint64_t moved_bytes = 0;
  Tree second;
  for (const auto& [name, bytes] : first) {
    const bool in_d = name.rfind("src/d/", 0) == 0;
    second[in_d ? "src/e/" + name.substr(6) : name] = bytes;
    moved_bytes += in_d ? bytes.size() : 0;
  }
  fs::rename(temp.dir() / "src/d", temp.dir() / "src/e");
  ASSERT_TRUE(update(temp.dir(), archive).ok());
  const auto after = fs::file_size(archive);
  EXPECT_LT(after - before, moved_bytes / 20) << "the moved files were coded again";
  // keep.txt back as version 1 had it, after other bytes in version 3.
  Tree third = second;
  third["src/keep.txt"] = text(3, 4000);
  make_tree(temp.dir(), third);
  ASSERT_TRUE(update(temp.dir(), archive).ok());
  make_tree(temp.dir(), second);
  ASSERT_TRUE(update(temp.dir(), archive).ok());
  std::vector<ArchiveEntry> entries;
  ArchiveListing listing;
  CollectingEvents listed;
  ASSERT_TRUE(list_archive(archive.string(), entries, listing, listed).ok()) << listed.problems;
  for (const ArchiveEntry& entry : entries) {
    if (entry.entry_type == EntryType::file) {
      EXPECT_EQ(entry.packed_bytes, 0) << entry.name << " was coded again";
    }
  }
  const std::vector<Tree> trees{first, second, third, second};
  for (size_t v = 0; v < trees.size(); ++v) {
    CollectingEvents events;
    Status status;
    EXPECT_EQ(extract(archive, temp.dir() / "out", std::to_string(v + 1), events, status), trees[v]) << v + 1;
    EXPECT_TRUE(status.ok()) << events.problems;
  }
  ExtractOptions test;
  test.test_only = true;
  CollectingEvents tested;
  EXPECT_TRUE(extract_archive(archive.string(), test, tested).ok()) << tested.problems;
}

// A file changed in one place codes little of its own; its listing still
// says what the file is and what its bytes take.
TEST(ArchiveUpdate, AChangedFileListsAsItIsInItsVersion) {
  test_support::TempDirectory temp;
  const fs::path archive = temp.dir() / "a.tlv";
  std::string big = text(9, 200000);
  make_tree(temp.dir(), {{"src/big.txt", big}});
  ASSERT_TRUE(update(temp.dir(), archive, 1).ok());
  const auto listed = [&](const std::string& version) {
    std::vector<ArchiveEntry> entries;
    ArchiveListing listing;
    listing.version = version;
    CollectingEvents events;
    EXPECT_TRUE(list_archive(archive.string(), entries, listing, events).ok()) << events.problems;
    return entries.at(0);
  };
  const ArchiveEntry first = listed("");
  big.insert(150000, "a line inserted\n");
  make_tree(temp.dir(), {{"src/big.txt", big}});
  ASSERT_TRUE(update(temp.dir(), archive).ok());
  const ArchiveEntry second = listed("2");
  EXPECT_EQ(second.type, first.type);
  EXPECT_GT(second.packed_bytes, first.packed_bytes * 9 / 10);
  EXPECT_LT(second.packed_bytes, first.packed_bytes * 3 / 2);
  EXPECT_EQ(listed("1").packed_bytes, first.packed_bytes);
}

TEST(ArchiveUpdate, AVersionCutShortOrDamagedLeavesTheOneBefore) {
  test_support::TempDirectory temp;
  const fs::path archive = temp.dir() / "a.tlv";
  const std::vector<Tree> trees = versions();
  make_tree(temp.dir(), trees[0]);
  // The indexed form, whose one index a byte damages (a catalogued
  // archive's cuts and damage: CatalogArchive).
  compress_tree(temp.dir(), archive, 1, 2, true);
  const std::string first = read_file(archive);
  make_tree(temp.dir(), trees[1]);
  ASSERT_TRUE(update(temp.dir(), archive).ok());
  const std::string second = read_file(archive);
  // Wherever the machine stopped while the version was written: in its
  // header, its segments, its index.
  const size_t added = second.size() - first.size();
  for (size_t cut = 1; cut < added; cut += std::max<size_t>(1, added / 23)) {
    SCOPED_TRACE("cut " + std::to_string(cut) + " of " + std::to_string(added));
    write_file(archive, second.substr(0, first.size() + cut));
    CollectingEvents events;
    Status status;
    EXPECT_EQ(extract(archive, temp.dir() / "out", "", events, status), trees[0]);
    EXPECT_TRUE(status.ok()) << events.problems;
  }
  // A damaged last index is no cut: the version before is read, and the
  // run names what was lost and fails. So does -u, which adds to nothing
  // damaged.
  std::string damaged = second;
  damaged[damaged.size() - 60] ^= 1;
  write_file(archive, damaged);
  CollectingEvents events;
  Status status;
  EXPECT_EQ(extract(archive, temp.dir() / "out", "", events, status), trees[0]);
  EXPECT_EQ(status.code, ErrorCode::version_damaged) << events.problems;
  EXPECT_NE(events.problems.find("version 1, the newest that reads"), std::string::npos) << events.problems;
  EXPECT_FALSE(update(temp.dir(), archive).ok());
  EXPECT_EQ(read_file(archive), damaged);
  // An intact last index whose version does not read (a byte of its
  // header changed): the same, for extraction, -t and -l alike.
  damaged = second;
  damaged[first.size() + 24] ^= 1;
  write_file(archive, damaged);
  CollectingEvents header_events;
  EXPECT_EQ(extract(archive, temp.dir() / "out", "", header_events, status), trees[0]);
  EXPECT_EQ(status.code, ErrorCode::version_damaged) << header_events.problems;
  ExtractOptions test;
  test.test_only = true;
  CollectingEvents tested;
  EXPECT_EQ(extract_archive(archive.string(), test, tested).code, ErrorCode::version_damaged) << tested.problems;
  std::vector<ArchiveEntry> entries;
  ArchiveListing listing;
  CollectingEvents listed;
  EXPECT_FALSE(list_archive(archive.string(), entries, listing, listed).ok());
  EXPECT_TRUE(listing.listed_earlier);
  EXPECT_EQ(listing.version_listed, 1u);
  EXPECT_EQ(listing.versions.size(), 1u);
  // Adding again drops what the cut one left and writes the version anew.
  write_file(archive, second.substr(0, first.size() + added / 2));
  ASSERT_TRUE(update(temp.dir(), archive).ok());
  CollectingEvents again;
  EXPECT_EQ(extract(archive, temp.dir() / "out", "", again, status), trees[1]);
  EXPECT_TRUE(status.ok()) << again.problems;
}

// What a tree holds besides files follows each version too.
TEST(ArchiveUpdate, EachVersionKeepsItsLinksAndDirectories) {
  test_support::TempDirectory temp;
  const fs::path archive = temp.dir() / "a.tlv";
  const fs::path src = temp.dir() / "src";
  write_file(src / "a.txt", text(1, 2000));
  fs::create_directories(src / "empty");
  fs::create_symlink("a.txt", src / "link");
  ASSERT_TRUE(update(temp.dir(), archive, 1).ok());
  fs::remove(src / "link");
  fs::create_directories(src / "later");
  ASSERT_TRUE(update(temp.dir(), archive).ok());
  CollectingEvents events;
  Status status;
  extract(archive, temp.dir() / "out", "1", events, status);
  EXPECT_TRUE(status.ok()) << events.problems;
  EXPECT_TRUE(fs::is_symlink(temp.dir() / "out/src/link"));
  EXPECT_EQ(fs::read_symlink(temp.dir() / "out/src/link"), "a.txt");
  EXPECT_TRUE(fs::is_directory(temp.dir() / "out/src/empty"));
  EXPECT_FALSE(fs::exists(temp.dir() / "out/src/later"));
  extract(archive, temp.dir() / "out", "", events, status);
  EXPECT_TRUE(status.ok()) << events.problems;
  EXPECT_FALSE(fs::is_symlink(temp.dir() / "out/src/link"));
  EXPECT_TRUE(fs::is_directory(temp.dir() / "out/src/later"));
  EXPECT_EQ(read_file(temp.dir() / "out/src/a.txt"), text(1, 2000));
}

TEST(ArchiveUpdate, AVersionByTimeAndVersionsThatAreNot) {
  test_support::TempDirectory temp;
  const fs::path archive = temp.dir() / "a.tlv";
  const std::vector<Tree> trees = versions();
  make_tree(temp.dir(), trees[0]);
  compress_tree(temp.dir(), archive, 0, 1);
  make_tree(temp.dir(), trees[1]);
  ASSERT_TRUE(update(temp.dir(), archive).ok());
  CollectingEvents events;
  Status status;
  // Appended: g++ 12 warns falsely (-Wrestrict) about "@" + std::string&&.
  std::string later = "@";
  later += std::to_string(time(nullptr) + 5);
  EXPECT_EQ(extract(archive, temp.dir() / "out", later, events, status), trees[1]);
  for (const std::string asked : {"3", "0", "@1", "yesterday"}) {
    SCOPED_TRACE(asked);
    CollectingEvents refused;
    EXPECT_TRUE(extract(archive, temp.dir() / "out", asked, refused, status).empty());
    EXPECT_EQ(status.code, ErrorCode::no_such_version);
  }
}

}  // namespace
}  // namespace tolvu

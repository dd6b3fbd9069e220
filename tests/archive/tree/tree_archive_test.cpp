// What a tree holds besides regular files: directories (empty ones too),
// symbolic links, FIFOs, hard links and owners, kept in a segmented
// archive and restored beneath the target, and archives whose index says
// hostile things of them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/format/segment_index.h"
#include "archive/format/trailer.h"
#include "support/archive_bytes.h"
#include "support/collecting_events.h"
#include "support/status.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;
using test_support::has_code;

class Tree : public test_support::TempDirectory {
 public:
  Tree() : TempDirectory("tolvu-tree") {}
  fs::path at(const std::string& name) const { return dir() / name; }
  void write(const std::string& name, const std::string& bytes) const {
    fs::create_directories(at(name).parent_path());
    std::ofstream(at(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  Status compress(const std::vector<std::string>& names, const std::string& archive,
                  test_support::CollectingEvents& events, CompressOptions options = {}) const {
    options.level = 1;
    options.directory = at("in").string();
    return compress_archive(at(archive).string(), names, options, events);
  }
  Status extract(const std::string& archive, const std::string& into, test_support::CollectingEvents& events,
                 ExtractOptions options = {}) const {
    options.directory = at(into).string();
    return extract_archive(at(archive).string(), options, events);
  }
};

struct stat lstat_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

void set_time(const fs::path& path, int64_t seconds, long nanoseconds) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// in/t: a file, links of every kind, a directory that holds a file, an
// empty one, a hard link and a FIFO, with modes and times of their own.
void make_tree(const Tree& tree) {
  tree.write("in/t/file.txt", "the file's bytes\n");
  tree.write("in/t/sub/inner.txt", "inner\n");
  fs::create_symlink("file.txt", tree.at("in/t/rel"));
  fs::create_symlink("/nonexistent/absolute", tree.at("in/t/abs"));
  fs::create_symlink("missing", tree.at("in/t/dangling"));
  fs::create_symlink("sub", tree.at("in/t/todir"));
  fs::create_directory(tree.at("in/t/empty"));
  fs::create_hard_link(tree.at("in/t/file.txt"), tree.at("in/t/hard"));
  ASSERT_EQ(mkfifo(tree.at("in/t/fifo").c_str(), 0640), 0);
  ASSERT_EQ(chmod(tree.at("in/t/fifo").c_str(), 0640), 0);
  ASSERT_EQ(chmod(tree.at("in/t/file.txt").c_str(), 0600), 0);
  ASSERT_EQ(chmod(tree.at("in/t/empty").c_str(), 0700), 0);
  ASSERT_EQ(chmod(tree.at("in/t/sub").c_str(), 0750), 0);
  set_time(tree.at("in/t/empty"), 1500000000, 123456789);
  set_time(tree.at("in/t/sub"), 1500000001, 5);
  set_time(tree.at("in/t/rel"), 1500000002, 0);
  set_time(tree.at("in/t/fifo"), 1500000003, 7);
  set_time(tree.at("in/t"), 1500000004, 8);
}

void expect_tree(const Tree& tree, const std::string& out) {
  const fs::path t = tree.at(out + "/t");
  EXPECT_EQ(tree.read(out + "/t/file.txt"), "the file's bytes\n");
  EXPECT_EQ(tree.read(out + "/t/sub/inner.txt"), "inner\n");
  EXPECT_EQ(fs::read_symlink(t / "rel"), "file.txt");
  EXPECT_EQ(fs::read_symlink(t / "abs"), "/nonexistent/absolute");
  EXPECT_EQ(fs::read_symlink(t / "dangling"), "missing");
  EXPECT_EQ(fs::read_symlink(t / "todir"), "sub");
  const struct stat empty = lstat_of(t / "empty");
  EXPECT_TRUE(S_ISDIR(empty.st_mode));
  EXPECT_EQ(empty.st_mode & 07777, 0700u);
  EXPECT_EQ(empty.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(empty.st_mtim.tv_nsec, 123456789);
  const struct stat sub = lstat_of(t / "sub");
  EXPECT_EQ(sub.st_mode & 07777, 0750u);
  EXPECT_EQ(sub.st_mtim.tv_sec, 1500000001);
  EXPECT_EQ(lstat_of(t).st_mtim.tv_sec, 1500000004);  // set after everything made in it
  EXPECT_EQ(lstat_of(t / "rel").st_mtim.tv_sec, 1500000002);
  const struct stat fifo = lstat_of(t / "fifo");
  EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
  EXPECT_EQ(fifo.st_mtim.tv_sec, 1500000003);
  const struct stat file = lstat_of(t / "file.txt");
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  const struct stat hard = lstat_of(t / "hard");
  EXPECT_EQ(hard.st_ino, file.st_ino);  // one file under two names
  EXPECT_EQ(file.st_nlink, 2u);
}

TEST(TreeArchive, ATreeComesBackWithLinksDirectoriesFifosAndHardLinks) {
  Tree tree;
  make_tree(tree);
  for (const int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    test_support::CollectingEvents compressed;
    CompressOptions options;
    options.threads = threads;
    const std::string archive = "a" + std::to_string(threads) + ".tlv";
    ASSERT_EQ(tree.compress({"t"}, archive, compressed, options), Status{}) << compressed.problems;
    EXPECT_EQ(tree.read(archive).rfind("tolvu catalog -1\r\n", 0), 0u);
    const SegmentIndex index = test_support::index_of(tree.read(archive));
    EXPECT_EQ(index.segments.size(), static_cast<size_t>(threads));
    EXPECT_EQ(index.tree.links.size(), 1u);
    test_support::CollectingEvents events;
    const std::string out = "out" + std::to_string(threads);
    ASSERT_EQ(tree.extract(archive, out, events), Status{}) << events.problems;
    expect_tree(tree, out);
    // Three files (the hard link among them) and eight entries.
    EXPECT_EQ(events.summary.files, 11);
    EXPECT_EQ(events.summary.failed_files, 0);

    // Extracting again over what is there: everything is taken as it is.
    test_support::CollectingEvents again;
    ASSERT_EQ(tree.extract(archive, out, again), Status{}) << again.problems;
    for (const auto& finished : again.files) {
      EXPECT_EQ(finished.result.outcome, FileOutcome::identical) << finished.name;
    }
    expect_tree(tree, out);

    test_support::CollectingEvents tested;
    ExtractOptions test;
    test.test_only = true;
    ASSERT_EQ(tree.extract(archive, "nothing", tested, test), Status{}) << tested.problems;
    EXPECT_EQ(tested.summary.files, 11);
    EXPECT_EQ(tested.summary.verified_files, 11);
    EXPECT_FALSE(fs::exists(tree.at("nothing")));
  }
}

TEST(TreeArchive, TheListingShowsWhatEachEntryIs) {
  Tree tree;
  make_tree(tree);
  test_support::CollectingEvents events;
  ASSERT_EQ(tree.compress({"t"}, "a.tlv", events), Status{}) << events.problems;
  std::vector<ArchiveEntry> entries;
  ArchiveListing listing;
  ASSERT_EQ(list_archive(tree.at("a.tlv").string(), entries, listing, events), Status{});
  std::map<std::string, const ArchiveEntry*> by_name;
  for (const ArchiveEntry& entry : entries) by_name[entry.name] = &entry;
  ASSERT_EQ(by_name.size(), 11u);
  EXPECT_EQ(by_name["t"]->entry_type, EntryType::directory);
  EXPECT_EQ(by_name["t/empty"]->entry_type, EntryType::directory);
  EXPECT_EQ(by_name["t/empty"]->mode, 0700);
  EXPECT_EQ(by_name["t/rel"]->entry_type, EntryType::symbolic_link);
  EXPECT_EQ(by_name["t/rel"]->target, "file.txt");
  EXPECT_EQ(by_name["t/fifo"]->entry_type, EntryType::fifo);
  EXPECT_EQ(by_name["t/file.txt"]->entry_type, EntryType::file);
  // The later of the two names in the header's order is the link.
  const ArchiveEntry* file = by_name["t/file.txt"];
  const ArchiveEntry* hard = by_name["t/hard"];
  EXPECT_TRUE((hard->link_to == "t/file.txt" && file->link_to.empty()) ||
              (file->link_to == "t/hard" && hard->link_to.empty()));
  EXPECT_TRUE(file->copy_of.empty() && hard->copy_of.empty());
}

// A selection takes entries as it takes files: a directory selects what is
// under it, an empty one itself.
TEST(TreeArchive, ASelectionTakesEntriesToo) {
  Tree tree;
  make_tree(tree);
  test_support::CollectingEvents events;
  ASSERT_EQ(tree.compress({"t"}, "a.tlv", events), Status{}) << events.problems;
  test_support::CollectingEvents selected;
  ExtractOptions options;
  options.selection = {"t/empty", "t/rel"};
  ASSERT_EQ(tree.extract("a.tlv", "out", selected, options), Status{}) << selected.problems;
  EXPECT_TRUE(fs::is_directory(tree.at("out/t/empty")));
  EXPECT_TRUE(fs::is_symlink(tree.at("out/t/rel")));
  EXPECT_FALSE(fs::exists(tree.at("out/t/file.txt")));
  EXPECT_FALSE(fs::exists(tree.at("out/t/sub")));
  EXPECT_EQ(selected.files.size(), 2u);
}

// A second name whose file is not restored by the run is a copy of its
// bytes.
TEST(TreeArchive, AHardLinkAloneIsRestoredAsACopy) {
  Tree tree;
  make_tree(tree);
  test_support::CollectingEvents events;
  ASSERT_EQ(tree.compress({"t/hard", "t/file.txt"}, "a.tlv", events), Status{}) << events.problems;
  const SegmentIndex index = test_support::index_of(tree.read("a.tlv"));
  ASSERT_EQ(index.tree.links.size(), 1u);
  std::vector<ArchiveEntry> entries;
  ArchiveListing listing;
  ASSERT_EQ(list_archive(tree.at("a.tlv").string(), entries, listing, events), Status{});
  const std::string later = entries[index.tree.links[0].file].name;
  test_support::CollectingEvents alone;
  ExtractOptions options;
  options.selection = {later};
  ASSERT_EQ(tree.extract("a.tlv", "out", alone, options), Status{}) << alone.problems;
  EXPECT_EQ(tree.read("out/" + later), "the file's bytes\n");
  EXPECT_EQ(lstat_of(tree.at("out/" + later)).st_nlink, 1u);
}

// Empty hard-linked files have no bytes to find a copy by: they are linked
// all the same.
TEST(TreeArchive, EmptyHardLinksAreLinks) {
  Tree tree;
  tree.write("in/e/one", "");
  fs::create_hard_link(tree.at("in/e/one"), tree.at("in/e/two"));
  test_support::CollectingEvents events;
  ASSERT_EQ(tree.compress({"e"}, "a.tlv", events), Status{}) << events.problems;
  test_support::CollectingEvents out;
  ASSERT_EQ(tree.extract("a.tlv", "out", out), Status{}) << out.problems;
  EXPECT_EQ(lstat_of(tree.at("out/e/one")).st_ino, lstat_of(tree.at("out/e/two")).st_ino);
}

// Only root can give files away; as root they get the stored owners, by
// number where this machine has no such name.
TEST(TreeArchive, OwnersAreRestoredAsRootUnlessTurnedOff) {
  if (geteuid() != 0) GTEST_SKIP() << "owners are restored by root only";
  Tree tree;
  tree.write("in/o/file", "owned\n");
  fs::create_directory(tree.at("in/o/empty"));
  fs::create_symlink("file", tree.at("in/o/link"));
  ASSERT_EQ(lchown(tree.at("in/o/file").c_str(), 54321, 54322), 0);
  ASSERT_EQ(lchown(tree.at("in/o/empty").c_str(), 54323, 54324), 0);
  ASSERT_EQ(lchown(tree.at("in/o/link").c_str(), 54325, 54326), 0);
  test_support::CollectingEvents events;
  ASSERT_EQ(tree.compress({"o"}, "a.tlv", events), Status{}) << events.problems;
  test_support::CollectingEvents restored;
  ASSERT_EQ(tree.extract("a.tlv", "out", restored), Status{}) << restored.problems;
  EXPECT_EQ(lstat_of(tree.at("out/o/file")).st_uid, 54321u);
  EXPECT_EQ(lstat_of(tree.at("out/o/file")).st_gid, 54322u);
  EXPECT_EQ(lstat_of(tree.at("out/o/empty")).st_uid, 54323u);
  EXPECT_EQ(lstat_of(tree.at("out/o/link")).st_uid, 54325u);
  EXPECT_EQ(lstat_of(tree.at("out/o/link")).st_gid, 54326u);

  test_support::CollectingEvents kept;
  ExtractOptions options;
  options.same_owner = false;
  ASSERT_EQ(tree.extract("a.tlv", "mine", kept, options), Status{}) << kept.problems;
  EXPECT_EQ(lstat_of(tree.at("mine/o/file")).st_uid, 0u);
  EXPECT_EQ(lstat_of(tree.at("mine/o/empty")).st_uid, 0u);

  // Not stored at all: the archive is what the files alone make it.
  CompressOptions without;
  without.owners = false;
  ASSERT_EQ(tree.compress({"o"}, "b.tlv", events, without), Status{}) << events.problems;
  EXPECT_TRUE(test_support::index_of(tree.read("b.tlv")).tree.owners.empty());
}

TEST(TreeArchive, TheOneStreamFormLeavesEntriesOutAndStoresHardLinksAsFiles) {
  Tree tree;
  make_tree(tree);
  test_support::CollectingEvents events;
  CompressOptions options;
  options.single_stream = true;
  options.threads = 2;  // the form is one stream all the same
  options.recompress = true;
  const Status status = tree.compress({"t"}, "a.tlv", events, options);
  EXPECT_EQ(status.code, ErrorCode::input_skipped);
  EXPECT_EQ(tree.read("a.tlv").rfind("tolvu -1\r\n", 0), 0u);
  for (const char* said : {"t/rel: symbolic link, left out", "t/fifo: not a regular file, left out",
                           "t/empty: empty directory, left out"}) {
    EXPECT_NE(events.problems.find(said), std::string::npos) << events.problems;
  }
  EXPECT_EQ(events.problems.find("t/sub:"), std::string::npos) << events.problems;  // it holds a file
  test_support::CollectingEvents out;
  ASSERT_EQ(tree.extract("a.tlv", "out", out), Status{}) << out.problems;
  EXPECT_EQ(tree.read("out/t/hard"), "the file's bytes\n");
  EXPECT_EQ(lstat_of(tree.at("out/t/hard")).st_nlink, 1u);
  EXPECT_FALSE(fs::exists(tree.at("out/t/empty")));
}

// A plain tree of regular files stays the one stream every reader takes.
TEST(TreeArchive, APlainTreeStaysOneStream) {
  Tree tree;
  tree.write("in/p/a.txt", "a\n");
  tree.write("in/p/d/b.txt", "b\n");
  test_support::CollectingEvents events;
  ASSERT_EQ(tree.compress({"p", "p/a.txt", "p/d"}, "a.tlv", events), Status{}) << events.problems;
  EXPECT_EQ(
      test_support::without_trailer(tree.read("a.tlv")).rfind("tolvu -1\r\n2\tp/a.txt\r\n2\tp/d/b.txt\r\n\x1a", 0), 0u);
}

TEST(TreeArchive, OnlyEntriesMakeAnArchiveToo) {
  Tree tree;
  fs::create_directories(tree.at("in/hollow/deeper"));
  test_support::CollectingEvents events;
  ASSERT_EQ(tree.compress({"hollow"}, "a.tlv", events), Status{}) << events.problems;
  test_support::CollectingEvents out;
  ASSERT_EQ(tree.extract("a.tlv", "out", out), Status{}) << out.problems;
  EXPECT_TRUE(fs::is_directory(tree.at("out/hollow/deeper")));
}

// Existing entries are compared, not replaced, unless -f; a directory is
// never replaced by anything else.
TEST(TreeArchive, WhatIsThereIsComparedOrWithForceReplaced) {
  Tree tree;
  tree.write("in/c/file", "x");
  fs::create_symlink("file", tree.at("in/c/link"));
  ASSERT_EQ(mkfifo(tree.at("in/c/fifo").c_str(), 0600), 0);
  fs::create_directory(tree.at("in/c/dir"));
  test_support::CollectingEvents events;
  ASSERT_EQ(tree.compress({"c"}, "a.tlv", events), Status{}) << events.problems;
  tree.write("out/c/file", "x");
  fs::create_symlink("elsewhere", tree.at("out/c/link"));
  tree.write("out/c/fifo", "a file where the FIFO was");
  tree.write("out/c/dir", "a file where the directory was");
  test_support::CollectingEvents compared;
  const Status status = tree.extract("a.tlv", "out", compared);
  EXPECT_EQ(status.code, ErrorCode::entry_differs);
  EXPECT_NE(compared.problems.find("c/link: differs (a symbolic link to elsewhere here, to file in the archive)"),
            std::string::npos)
      << compared.problems;
  EXPECT_NE(compared.problems.find("c/fifo: differs (a regular file here, a FIFO in the archive)"), std::string::npos)
      << compared.problems;
  EXPECT_NE(compared.problems.find("c/dir: differs (a regular file here, a directory in the archive)"),
            std::string::npos)
      << compared.problems;
  EXPECT_EQ(fs::read_symlink(tree.at("out/c/link")), "elsewhere");

  test_support::CollectingEvents forced;
  ExtractOptions force;
  force.force = true;
  tree.extract("a.tlv", "out", forced, force);
  EXPECT_EQ(fs::read_symlink(tree.at("out/c/link")), "file");
  EXPECT_TRUE(S_ISFIFO(lstat_of(tree.at("out/c/fifo")).st_mode));
  EXPECT_TRUE(fs::is_regular_file(tree.at("out/c/dir")));  // a file is never made a directory silently
  EXPECT_TRUE(has_code(forced.codes, ErrorCode::entry_differs));

  // A link stored where a directory is: the directory stays.
  fs::remove(tree.at("out/c/link"));
  fs::create_directory(tree.at("out/c/link"));
  test_support::CollectingEvents over_directory;
  tree.extract("a.tlv", "out", over_directory, force);
  EXPECT_TRUE(fs::is_directory(tree.at("out/c/link")));
  EXPECT_NE(over_directory.problems.find("c/link: differs (a directory here, a symbolic link in the archive)"),
            std::string::npos)
      << over_directory.problems;
}

// A directory keeps its sticky and setgid bits (a 1777 directory without
// its sticky bit lets anyone remove anyone's files); a file's set-id bits
// and a directory's setuid bit are never restored.
TEST(TreeArchive, DirectoriesKeepStickyAndSetgidBitsFilesNoSetIdBits) {
  const struct {
    const char* name;
    bool directory;
    mode_t stored;
    mode_t restored;
  } rows[] = {
      {"shared", true, 01777, 01777},    {"group", true, 02775, 02775},       {"both", true, 03770, 03770},
      {"setuid", true, 04755, 0755},     {"plain", true, 0750, 0750},         {"suid-file", false, 04755, 0755},
      {"sgid-file", false, 02711, 0711}, {"sticky-file", false, 01644, 0644},
  };
  Tree tree;
  for (const auto& row : rows) {
    if (row.directory) {
      fs::create_directories(tree.at(std::string("in/m/") + row.name));
    } else {
      tree.write(std::string("in/m/") + row.name, row.name);
    }
  }
  tree.write("in/m/shared/inside", "x");  // made through the directory while it is restored
  for (const auto& row : rows) ASSERT_EQ(chmod(tree.at(std::string("in/m/") + row.name).c_str(), row.stored), 0);
  test_support::CollectingEvents events;
  ASSERT_EQ(tree.compress({"m"}, "a.tlv", events), Status{}) << events.problems;
  test_support::CollectingEvents extracted;
  ASSERT_EQ(tree.extract("a.tlv", "out", extracted), Status{}) << extracted.problems;
  const mode_t umask_now = umask(022);
  umask(umask_now);
  for (const auto& row : rows) {
    const mode_t expected = geteuid() == 0 ? row.restored : row.restored & ~umask_now;
    EXPECT_EQ(lstat_of(tree.at(std::string("out/m/") + row.name)).st_mode & 07777, expected) << row.name;
  }
  EXPECT_EQ(tree.read("out/m/shared/inside"), "x");
}

// A restore cut short leaves directories as it made them (mode and time
// of the moment); run again, it gives them what the archive says, as tar
// does, unless told to keep existing directories.
TEST(TreeArchive, ExistingDirectoriesGetTheStoredAttributesUnlessKept) {
  Tree tree;
  tree.write("in/d/a/b/file", "x");
  fs::create_directories(tree.at("in/d/empty"));
  const struct {
    const char* name;
    mode_t mode;
    int64_t time;
  } directories[] = {
      {"d", 0751, 1400000000}, {"d/a", 0755, 1400000001}, {"d/a/b", 01777, 1400000002}, {"d/empty", 0500, 1400000003}};
  for (const auto& d : directories) ASSERT_EQ(chmod(tree.at(std::string("in/") + d.name).c_str(), d.mode), 0);
  for (const auto& d : directories) set_time(tree.at(std::string("in/") + d.name), d.time, 0);
  test_support::CollectingEvents events;
  ASSERT_EQ(tree.compress({"d"}, "a.tlv", events), Status{}) << events.problems;
  const struct {
    const char* what;
    bool overwrite;
    bool stored;  // the directories end as stored (else as they were left)
  } rows[] = {{"a second run", true, true}, {"--no-overwrite-dir", false, false}};
  for (const auto& row : rows) {
    const std::string out = std::string("out-") + (row.overwrite ? "1" : "2");
    // As an interrupted run leaves them: made, the file restored, no attributes yet.
    tree.write(out + "/d/a/b/file", "x");
    for (const auto& d : directories) {
      fs::create_directories(tree.at(out + "/" + d.name));
      ASSERT_EQ(chmod(tree.at(out + "/" + d.name).c_str(), 0700), 0);
    }
    test_support::CollectingEvents extracted;
    ExtractOptions options;
    options.overwrite_directories = row.overwrite;
    EXPECT_EQ(tree.extract("a.tlv", out, extracted, options), Status{}) << row.what << extracted.problems;
    for (const auto& d : directories) {
      const struct stat info = lstat_of(tree.at(out + "/" + d.name));
      EXPECT_EQ(info.st_mode & 07777, row.stored ? d.mode : 0700) << row.what << " " << d.name;
      EXPECT_EQ(info.st_mtim.tv_sec == d.time, row.stored) << row.what << " " << d.name;
    }
  }
}

// --- archives whose index says hostile things ---

// The archive of in/NAMES with its index changed by change.
std::string changed_archive(const Tree& tree, const std::vector<std::string>& names,
                            const std::function<void(SegmentIndex&)>& change) {
  test_support::CollectingEvents events;
  CompressOptions options;
  options.threads = 2;
  options.indexed = true;  // the form whose index frame is rewritten here
  EXPECT_EQ(tree.compress(names, "plain.tlv", events, options), Status{}) << events.problems;
  const std::string archive = tree.read("plain.tlv");
  fs::remove(tree.at("plain.tlv"));
  SegmentIndex index = test_support::index_of(archive);
  const size_t start = archive.size() - serialize_index(index, 0).size();
  change(index);
  const std::vector<uint8_t> bytes = serialize_index(index, start);
  return archive.substr(0, start) + std::string(bytes.begin(), bytes.end());
}

// A link, then a file under its name: links are made after every file, so
// the file goes into a directory of that name inside the target, and the
// link is refused there; where the link is there already, the file is
// refused as unsafe. Nothing is ever written outside.
TEST(TreeArchive, AFileNeverGoesThroughALink) {
  Tree tree;
  tree.write("in/d/f", "through the link?\n");
  const fs::path outside = tree.at("outside");
  fs::create_directory(outside);
  for (const std::string& target : {outside.string(), std::string(".."), std::string("../../outside")}) {
    SCOPED_TRACE(target);
    tree.write("hostile.tlv", changed_archive(tree, {"d"}, [&](SegmentIndex& index) {
                 IndexedEntry& d = index.tree.entries[0];
                 ASSERT_EQ(d.name, "d");
                 d.kind = EntryKind::symbolic_link;
                 d.target = target;
               }));
    fs::remove_all(tree.at("out"));
    test_support::CollectingEvents fresh;
    EXPECT_FALSE(tree.extract("hostile.tlv", "out", fresh).ok());
    EXPECT_TRUE(has_code(fresh.codes, ErrorCode::entry_differs)) << fresh.problems;
    EXPECT_EQ(tree.read("out/d/f"), "through the link?\n");
    EXPECT_TRUE(fs::is_empty(outside));

    fs::remove_all(tree.at("out"));
    fs::create_directory(tree.at("out"));
    fs::create_directory_symlink(target == ".." ? tree.at("out").parent_path() : fs::path(outside), tree.at("out/d"));
    test_support::CollectingEvents there;
    EXPECT_FALSE(tree.extract("hostile.tlv", "out", there).ok());
    EXPECT_TRUE(has_code(there.codes, ErrorCode::unsafe_path)) << there.problems;
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(tree.at("f")));
  }
}

// Entry names are taken as header names are: nothing absolute, no "..".
TEST(TreeArchive, EntryNamesThatLeaveTheTargetAreRefused) {
  Tree tree;
  tree.write("in/n/file", "x");
  fs::create_directory(tree.at("in/n/empty"));
  const fs::path outside = tree.at("outside");
  fs::create_directory(outside);
  for (const std::string& name :
       {(outside / "made").string(), std::string("../outside/made"), std::string("n/../../outside/made")}) {
    for (const EntryKind kind : {EntryKind::directory, EntryKind::symbolic_link, EntryKind::fifo}) {
      SCOPED_TRACE(name + " " + std::to_string(static_cast<int>(kind)));
      tree.write("hostile.tlv", changed_archive(tree, {"n"}, [&](SegmentIndex& index) {
                   IndexedEntry& entry = index.tree.entries.back();
                   entry.name = name;
                   entry.kind = kind;
                   entry.target = kind == EntryKind::symbolic_link ? "/etc" : "";
                 }));
      test_support::CollectingEvents events;
      EXPECT_FALSE(tree.extract("hostile.tlv", "out", events).ok());
      EXPECT_TRUE(has_code(events.codes, ErrorCode::unsafe_path)) << events.problems;
      EXPECT_TRUE(fs::is_empty(outside));
    }
  }
}

// An entry whose name ends in the directory itself ("." or "n/.") has no
// place of its own: said as such, not as an input/output error.
TEST(TreeArchive, AnEntryNamedAsItsDirectoryIsSaidSo) {
  Tree tree;
  tree.write("in/n/file", "x");
  fs::create_directory(tree.at("in/n/empty"));
  for (const std::string name : {".", "n/."}) {
    for (const EntryKind kind : {EntryKind::symbolic_link, EntryKind::fifo}) {
      SCOPED_TRACE(name + " " + std::to_string(static_cast<int>(kind)));
      tree.write("odd.tlv", changed_archive(tree, {"n"}, [&](SegmentIndex& index) {
                   IndexedEntry& entry = index.tree.entries.back();
                   entry.name = name;
                   entry.kind = kind;
                   entry.target = kind == EntryKind::symbolic_link ? "elsewhere" : "";
                 }));
      fs::remove_all(tree.at("out"));
      test_support::CollectingEvents events;
      EXPECT_FALSE(tree.extract("odd.tlv", "out", events).ok());
      EXPECT_NE(events.problems.find(name + ": Is a directory"), std::string::npos) << events.problems;
      EXPECT_EQ(events.problems.find("Input/output error"), std::string::npos) << events.problems;
    }
  }
}

// A hard link to a file out of range, to itself or to a later file: the
// index is damaged, nothing is extracted.
TEST(TreeArchive, AHardLinkOutOfPlaceIsADamagedIndex) {
  Tree tree;
  tree.write("in/h/a", "same bytes");
  fs::create_hard_link(tree.at("in/h/a"), tree.at("in/h/b"));
  for (const uint32_t target : {2u, 1u, 7u}) {
    SCOPED_TRACE(target);
    tree.write("hostile.tlv", changed_archive(tree, {"h"}, [&](SegmentIndex& index) {
                 ASSERT_EQ(index.tree.links.size(), 1u);
                 index.tree.links[0].target = target;
               }));
    test_support::CollectingEvents events;
    EXPECT_EQ(tree.extract("hostile.tlv", "out", events).code, ErrorCode::index_missing) << events.problems;
    EXPECT_FALSE(fs::exists(tree.at("out")));
  }
}

// An owner name with control bytes (or '/', or too long) is never looked up
// nor printed raw: its number is taken.
TEST(TreeArchive, OwnerNamesFromTheArchiveAreNeutralised) {
  if (geteuid() != 0) GTEST_SKIP() << "owners are restored by root only";
  Tree tree;
  tree.write("in/w/file", "x");
  for (const std::string& name :
       {std::string("\x1b[31mroot"), std::string("root\n"), std::string("../root"), std::string(40, 'r')}) {
    tree.write("hostile.tlv", changed_archive(tree, {"w"}, [&](SegmentIndex& index) {
                 for (IndexedOwner& owner : index.tree.owners) {
                   owner.user = name;
                   owner.group = name;
                   owner.user_id = 4242;
                   owner.group_id = 4343;
                 }
               }));
    fs::remove_all(tree.at("out"));
    test_support::CollectingEvents events;
    ASSERT_EQ(tree.extract("hostile.tlv", "out", events), Status{}) << events.problems;
    EXPECT_EQ(lstat_of(tree.at("out/w/file")).st_uid, 4242u);
    EXPECT_EQ(lstat_of(tree.at("out/w/file")).st_gid, 4343u);
  }
  // A plausible name known here is taken by name, whatever the number.
  tree.write("named.tlv", changed_archive(tree, {"w"}, [&](SegmentIndex& index) {
               for (IndexedOwner& owner : index.tree.owners) owner = {4242, 4343, "root", "root"};
             }));
  fs::remove_all(tree.at("out"));
  test_support::CollectingEvents events;
  ASSERT_EQ(tree.extract("named.tlv", "out", events), Status{}) << events.problems;
  EXPECT_EQ(lstat_of(tree.at("out/w/file")).st_uid, 0u);
}

}  // namespace
}  // namespace tolvu

// Extended attributes and POSIX ACLs of files and directories: kept in a
// segmented archive, restored on the open output, through versions too,
// and left out with xattrs off.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/format/segment_index.h"
#include "support/archive_bytes.h"
#include "support/collecting_events.h"
#include "support/files.h"
#include "support/status.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;
using Attributes = std::map<std::string, std::string>;

// Reads the attributes of the path itself, not of what a link points to. If the names cannot be
// listed, length is -1, the loop does not run and the map is empty. A value that cannot be read,
// or is longer than the buffer, is left out rather than reported, so a missing entry shows up in
// the caller's comparison.
Attributes attributes_of(const fs::path& path) {
  Attributes found;
  char names[4096];
  const ssize_t length = llistxattr(path.c_str(), names, sizeof names);
  // The names stand one after another, each ended by a zero byte: for "user.a" and "user.b" length
  // is 14 and at goes 0, 7, 14.
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[4096];
    const ssize_t got = lgetxattr(path.c_str(), names + at, value, sizeof value);
    // Built with the returned length, so zero bytes inside a value are kept and an empty value
    // still counts as an attribute.
    if (got >= 0) found[names + at] = std::string(value, static_cast<size_t>(got));
  }
  return found;
}

// Creates the attribute or replaces its value. False means the system refused, which the callers
// use to find out what the file system takes.
bool set(const fs::path& path, const std::string& name, const std::string& value) {
  return setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// An access ACL as Linux holds it (version 2, then tag, permissions, id):
// the owner rw, user 65534 r, the group r, the mask r, others nothing.
std::string acl() {
  // The length is given because the literal holds zero bytes and would otherwise end after the
  // first.
  std::string bytes("\x02\x00\x00\x00", 4);
  const auto entry = [&](uint16_t tag, uint16_t permissions, uint32_t id) {
    // Each entry is 8 bytes, low byte first: tag 2 with permissions 4 gives 02 00 04 00, then id
    // 65534 gives fe ff 00 00. With the version, the five entries make 44 bytes.
    for (const uint32_t v : {uint32_t{tag} | uint32_t{permissions} << 16, id}) {
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
    }
  };
  // UINT32_MAX stands for no id, as only the named user has one. The entries go in rising order of
  // tag, and a named user makes the mask entry necessary.
  entry(0x01, 6, UINT32_MAX);
  entry(0x02, 4, 65534);
  entry(0x04, 4, UINT32_MAX);
  entry(0x10, 4, UINT32_MAX);
  entry(0x20, 0, UINT32_MAX);
  return bytes;
}

// A small source tree under in/, one archive a.tlv beside it, and a directory for each extraction.
// compress starts the archive anew, update adds to it and so needs a compress before it, and
// extract reads whatever a.tlv holds at that moment.
class Attributed : public test_support::TempDirectory {
 public:
  Attributed() : TempDirectory("tolvu-xattr") {
    fs::create_directories(dir() / "in/src/d");
    std::ofstream(dir() / "in/src/a") << "a's bytes\n";
    std::ofstream(dir() / "in/src/d/b") << "b's bytes\n";
    // The probe is removed again because the tests compare whole attribute maps, where a leftover
    // would show. It tries user attributes only and says nothing of ACLs.
    usable_ = set(dir() / "in/src/a", "user.probe", "") && removexattr((dir() / "in/src/a").c_str(), "user.probe") == 0;
  }
  bool usable() const { return usable_; }
  fs::path in(const std::string& name) const { return dir() / "in" / name; }
  Status compress(test_support::CollectingEvents& events, CompressOptions options = {}) const {
    options.level = 1;
    options.directory = (dir() / "in").string();
    fs::remove(dir() / "a.tlv");
    return compress_archive((dir() / "a.tlv").string(), {"src"}, options, events);
  }
  Status update(test_support::CollectingEvents& events) const {
    CompressOptions options;
    options.directory = (dir() / "in").string();
    return update_archive((dir() / "a.tlv").string(), {"src"}, options, events);
  }
  // The path is returned even when the extraction fails, so callers look at status before they
  // read what is beneath it.
  fs::path extract(const std::string& into, test_support::CollectingEvents& events, Status& status,
                   ExtractOptions options = {}) const {
    options.directory = (dir() / into).string();
    status = extract_archive((dir() / "a.tlv").string(), options, events);
    return dir() / into;
  }

 private:
  bool usable_ = false;
};

struct Row {
  const char* path;
  const char* name;
  std::string value;
};

// Each row set where the file system takes it (an ACL where it has ACLs),
// then stored and restored as it was.
TEST(ExtendedAttributes, ComeBackOnFilesAndDirectories) {
  Attributed tree;
  if (!tree.usable()) GTEST_SKIP() << "the temporary directory's file system keeps no user attributes";
  const std::string acl_bytes = acl();
  const Row rows[] = {
      {"src/a", "user.comment", "a comment"},
      {"src/a", "user.bytes", std::string("\0\xff\n", 3)},
      {"src/a", "user.empty", ""},
      {"src/d", "user.of_a_directory", "d"},
      {"src/d/b", "system.posix_acl_access", acl_bytes},
      {"src/d", "system.posix_acl_default", acl_bytes},
  };
  // Holds only what the file system took, so the later comparison asks for no more than was there
  // to store.
  std::map<std::string, Attributes> expected;
  for (const Row& row : rows) {
    if (set(tree.in(row.path), row.name, row.value)) {
      expected[row.path][row.name] = row.value;
    } else {
      EXPECT_EQ(std::string(row.name).rfind("system.", 0), 0u) << row.name;  // no ACLs here: the row is left out
    }
  }
  test_support::CollectingEvents events;
  ASSERT_EQ(tree.compress(events), Status{}) << events.problems;
  const SegmentIndex index = test_support::index_of(test_support::read_file(tree.dir() / "a.tlv"));
  // One record for each file or directory that has attributes, not one for each attribute: 3 where
  // ACLs are taken, 2 where they are not.
  EXPECT_EQ(index.tree.file_attributes.size() + index.tree.entry_attributes.size(), expected.size());
  test_support::CollectingEvents out;
  Status status;
  const fs::path restored = tree.extract("out", out, status);
  ASSERT_EQ(status, Status{}) << out.problems;
  for (const char* path : {"src/a", "src/d", "src/d/b"}) {
    Attributes got = attributes_of(restored / path);
    // Whole maps are compared, so an attribute too many fails as well as one lost. A path with no
    // row set gets an empty map from operator[].
    EXPECT_EQ(got, expected[path]) << path;
  }

  // Left out: an archive as if there were none, and nothing set.
  CompressOptions without;
  without.xattrs = false;
  test_support::CollectingEvents plain;
  ASSERT_EQ(tree.compress(plain, without), Status{}) << plain.problems;
  // The source files still carry their attributes here; with xattrs off the archive has the plain
  // one-stream start nonetheless.
  EXPECT_EQ(test_support::read_file(tree.dir() / "a.tlv").rfind("tolvu -1\r\n", 0), 0u);
  // The archive just made holds no attributes, so extracting it would prove nothing of
  // ExtractOptions. It is made again with them.
  ASSERT_EQ(tree.compress(events), Status{}) << events.problems;
  ExtractOptions none;
  none.xattrs = false;
  test_support::CollectingEvents bare;
  const fs::path unset = tree.extract("bare", bare, status, none);
  ASSERT_EQ(status, Status{}) << bare.problems;
  for (const char* path : {"src/a", "src/d", "src/d/b"}) {
    for (const auto& [name, value] : attributes_of(unset / path)) {
      // Only user attributes are judged here; names of other kinds are let pass.
      EXPECT_NE(name.rfind("user.", 0), 0u) << path << " " << name;
    }
  }
}

// Versions: an attribute added, changed, removed, each a version, each
// version restoring its own; unchanged, no version.
TEST(ExtendedAttributes, EachVersionKeepsItsOwn) {
  Attributed tree;
  if (!tree.usable()) GTEST_SKIP() << "the temporary directory's file system keeps no user attributes";
  ASSERT_TRUE(set(tree.in("src/a"), "user.kept", "k"));
  test_support::CollectingEvents events;
  ASSERT_EQ(tree.compress(events), Status{}) << events.problems;
  struct Step {
    std::function<bool()> change;
    // The whole set that src/a and src/d should have after the step, not just what the step
    // changed.
    Attributes a, d;
  };
  const std::vector<Step> steps = {
      {[&] { return set(tree.in("src/a"), "user.added", "1") && set(tree.in("src/d"), "user.dir", "x"); },
       {{"user.kept", "k"}, {"user.added", "1"}},
       {{"user.dir", "x"}}},
      {[&] { return set(tree.in("src/a"), "user.added", "2"); },
       {{"user.kept", "k"}, {"user.added", "2"}},
       {{"user.dir", "x"}}},
      {[&] {
         return removexattr(tree.in("src/a").c_str(), "user.kept") == 0 &&
                removexattr(tree.in("src/d").c_str(), "user.dir") == 0;
       },
       {{"user.added", "2"}},
       {}},
  };
  // The first archive is version 1, so the three steps make versions 2, 3 and 4.
  for (const Step& step : steps) {
    ASSERT_TRUE(step.change());
    test_support::CollectingEvents added;
    ASSERT_EQ(tree.update(added), Status{}) << added.problems;
  }
  // An update with nothing changed succeeds too; that it added no version is seen at the end, when
  // version 5 is asked for.
  test_support::CollectingEvents same;
  ASSERT_EQ(tree.update(same), Status{}) << same.problems;
  // Position v holds what version v + 1 should restore. Both lists begin with the state at
  // compress: one attribute on src/a, none on src/d.
  std::vector<Attributes> a_of = {{{"user.kept", "k"}}}, d_of = {{}};
  for (const Step& step : steps) {
    a_of.push_back(step.a);
    d_of.push_back(step.d);
  }
  for (size_t v = 0; v < a_of.size(); ++v) {
    SCOPED_TRACE(v + 1);
    ExtractOptions options;
    options.version = std::to_string(v + 1);
    test_support::CollectingEvents out;
    Status status;
    // Each version goes into a directory of its own, so nothing restored from another can stand in
    // for a missing attribute.
    const fs::path restored = tree.extract("v" + std::to_string(v + 1), out, status, options);
    ASSERT_EQ(status, Status{}) << out.problems;
    EXPECT_EQ(attributes_of(restored / "src/a"), a_of[v]);
    EXPECT_EQ(attributes_of(restored / "src/d"), d_of[v]);
    // The steps touch attributes only, so the file's bytes must be the same in every version.
    EXPECT_EQ(test_support::read_file(restored / "src/d/b"), "b's bytes\n");
  }
  // Three versions after the first, and no fifth: nothing changed then.
  ExtractOptions fifth;
  fifth.version = "5";
  test_support::CollectingEvents none;
  Status status;
  tree.extract("v5", none, status, fifth);
  EXPECT_EQ(status.code, ErrorCode::no_such_version);
}

}  // namespace
}  // namespace tolvu

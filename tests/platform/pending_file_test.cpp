/*
 * Takes a pending file through create, write and then commit or discard, under both ways of
 * naming, and compares the whole directory listing at each stage. The final name may appear only
 * through a commit, and a file that took it first must survive. Each case gets a directory of its
 * own, so a leftover name shows up as a mismatch.
 */
#include "platform/pending_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "support/files.h"
#include "support/temp_directory.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;
using Naming = platform::PendingFile::Naming;

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// While it is written, the directory holds the temporary name or nothing.
std::set<std::string> while_written(const platform::PendingFile& pending) {
  // An empty path means the file has no name yet, so the listing must be empty too. This lets the
  // unnamed cases pass whether or not the file system can hold a nameless file.
  if (pending.temp_path().empty()) return {};
  return {fs::path(pending.temp_path()).filename().string()};
}

struct Case {
  const char* what;
  Naming naming;
  bool final_taken;  // a file appears at the final name meanwhile
  bool discard;
};

TEST(PendingFile, GetsItsNameOnlyWhenComplete) {
  const Case cases[] = {
      {"unnamed, committed", Naming::unnamed_if_possible, false, false},
      {"unnamed, final name taken", Naming::unnamed_if_possible, true, false},
      {"unnamed, discarded", Naming::unnamed_if_possible, false, true},
      {"temporary name, committed", Naming::temporary_name, false, false},
      {"temporary name, final name taken", Naming::temporary_name, true, false},
      {"temporary name, discarded", Naming::temporary_name, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDirectory box("tolvu-pending");
    const std::string final_path = (box.dir() / "a.tlv").string();
    // Declared after the directory, so it is destroyed before the directory is.
    platform::PendingFile pending(c.naming);
    std::FILE* file = pending.create(final_path);
    ASSERT_NE(file, nullptr);
    if (c.naming == Naming::temporary_name) {
      EXPECT_NE(pending.temp_path().find("/.a.tlv.tmp"), std::string::npos) << pending.temp_path();
    }
    const std::string bytes = "archive bytes";
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(entries(box.dir()), while_written(pending));
    if (c.final_taken) {
      // Made only after create() has succeeded, so it is commit() that meets the clash.
      std::FILE* other = std::fopen(final_path.c_str(), "wb");
      ASSERT_NE(other, nullptr);
      std::fputs("other", other);
      std::fclose(other);
    }
    if (c.discard) {
      pending.discard();
      EXPECT_TRUE(entries(box.dir()).empty());
      continue;
    }
    errno = 0;
    const bool committed = pending.commit();
    EXPECT_EQ(committed, !c.final_taken);
    // One name is left either way, ours or the other file's, and no temporary one beside it.
    EXPECT_EQ(entries(box.dir()), std::set<std::string>{"a.tlv"});
    if (c.final_taken) {
      EXPECT_EQ(errno, EEXIST);
      EXPECT_EQ(test_support::read_file(final_path), "other");
    } else {
      // The test never flushes the stream, so finding all 13 bytes here shows that commit() wrote
      // out what was still buffered.
      EXPECT_EQ(test_support::read_file(final_path), bytes);
    }
  }
}

TEST(PendingFile, MissingDirectoryIsAnError) {
  test_support::TempDirectory box("tolvu-pending");
  for (const Naming naming : {Naming::unnamed_if_possible, Naming::temporary_name}) {
    platform::PendingFile pending(naming);
    // Cleared on each pass, so the ENOENT of the first naming can't stand in for that of the
    // second.
    errno = 0;
    EXPECT_EQ(pending.create((box.dir() / "missing" / "a.tlv").string()), nullptr);
    EXPECT_EQ(errno, ENOENT);
  }
}

}  // namespace
}  // namespace tolvu

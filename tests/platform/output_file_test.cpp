// The walk below the target directory: links on the way are never
// followed, files appear under their names only when complete, and the
// stored modes lose what the umask takes away for anyone but root.
#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_attributes.h"
#include "support/files.h"
#include "support/temp_directory.h"

namespace tolvu::platform {
namespace {

namespace fs = std::filesystem;

TEST(PlaceBeneath, LinksOnTheWayOrAtTheEndAreOutside) {
  test_support::TempDirectory dir("tolvu-place");
  const fs::path root = dir.dir() / "root";
  fs::create_directories(root / "d");
  fs::create_directories(dir.dir() / "elsewhere");
  fs::create_directory_symlink(dir.dir() / "elsewhere", root / "link");
  fs::create_directory_symlink(root / "d", root / "inner");  // inside, still a link
  test_support::write_file(root / "d/file", "x");
  fs::create_symlink(root / "d/file", root / "d/alias");
  struct Row {
    const char* name;
    Existing expected;
  };
  const Row rows[] = {
      {"d/file", Existing::regular}, {"d/new", Existing::absent},       {"new/deeper", Existing::absent},
      {"link/x", Existing::outside}, {"inner/file", Existing::outside}, {"d/alias", Existing::outside},
      {"d", Existing::special},      {"d/file/x", Existing::outside},   {"../x", Existing::outside}};
  for (const Row& row : rows) {
    EXPECT_EQ(examine_stored_path(root.string(), row.name), row.expected) << row.name;
  }
}

// Both ways of holding a file until it is complete: without a name (where
// the file system has O_TMPFILE) and under a temporary one.
// A walk that fails for another reason than a missing name or a link on
// the way leaves the failing call's errno, so that the message says it;
// what is simply no regular file leaves errno alone.
TEST(PlaceBeneath, AFailedWalkSaysWhy) {
  test_support::TempDirectory dir("tolvu-place");
  const fs::path root = dir.dir() / "root";
  fs::create_directories(root / "d");
  fs::create_directories(root / "shut");
  test_support::write_file(root / "shut/file", "x");
  fs::permissions(root / "shut", fs::perms::none);
  struct Row {
    std::string name;
    int error;  // 0: errno left at 0
  };
  std::vector<Row> rows = {{std::string(300, 'n') + "/file", ENAMETOOLONG}, {"d/.", EISDIR}, {".", EISDIR}, {"d", 0}};
  // Root searches any directory.
  if (geteuid() != 0) rows.push_back({"shut/file", EACCES});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PlaceBeneath place;
    errno = 0;
    Existing found = place.reach(root.string(), row.name, false);
    if (found == Existing::regular) found = place.examine();
    EXPECT_EQ(found, Existing::special);
    EXPECT_EQ(errno, row.error) << std::strerror(errno);
  }
  fs::permissions(root / "shut", fs::perms::owner_all);
}

TEST(PlaceBeneath, AFileIsCreatedUnderItsNameOnlyWhenPublished) {
  for (const TemporaryNaming naming : {TemporaryNaming::unnamed_if_possible, TemporaryNaming::temporary_name}) {
    SCOPED_TRACE(naming == TemporaryNaming::temporary_name ? "temporary name" : "unnamed if possible");
    test_support::TempDirectory dir("tolvu-place");
    const auto entries = [&] {
      size_t count = 0;
      for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.dir() / "a/b")) ++count;
      return count;
    };
    PlaceBeneath place(naming);
    ASSERT_EQ(place.reach(dir.dir().string(), "a/b/c.txt", true), Existing::regular);
    CreateOutcome outcome;
    std::FILE* file = place.create_temporary(outcome);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(place.temporary_named(), naming == TemporaryNaming::temporary_name || entries() == 1);
    std::fputs("bytes", file);
    std::fflush(file);
    EXPECT_FALSE(fs::exists(dir.dir() / "a/b/c.txt"));
    ASSERT_TRUE(place.publish(file));
    std::fclose(file);
    EXPECT_EQ(test_support::read_file(dir.dir() / "a/b/c.txt"), "bytes");
    EXPECT_EQ(entries(), 1u);

    // A name taken meanwhile is never replaced.
    PlaceBeneath again(naming);
    ASSERT_EQ(again.reach(dir.dir().string(), "a/b/c.txt", true), Existing::regular);
    std::FILE* second = again.create_temporary(outcome);
    ASSERT_NE(second, nullptr);
    std::fputs("other", second);
    std::fflush(second);
    EXPECT_FALSE(again.publish(second));
    std::fclose(second);
    again.remove();
    EXPECT_EQ(test_support::read_file(dir.dir() / "a/b/c.txt"), "bytes");
    EXPECT_EQ(entries(), 1u);

    // Unless it is to be replaced (-f): then the old file goes, and nothing else is left.
    PlaceBeneath replacing(naming);
    ASSERT_EQ(replacing.reach(dir.dir().string(), "a/b/c.txt", true), Existing::regular);
    std::FILE* third = replacing.create_temporary(outcome);
    ASSERT_NE(third, nullptr);
    std::fputs("new", third);
    std::fflush(third);
    ASSERT_TRUE(replacing.publish(third, true));
    std::fclose(third);
    EXPECT_EQ(test_support::read_file(dir.dir() / "a/b/c.txt"), "new");
    EXPECT_EQ(entries(), 1u);

    // A file removed before it was published leaves nothing.
    PlaceBeneath dropped(naming);
    ASSERT_EQ(dropped.reach(dir.dir().string(), "a/b/d.txt", true), Existing::regular);
    std::FILE* fourth = dropped.create_temporary(outcome);
    ASSERT_NE(fourth, nullptr);
    std::fclose(fourth);
    dropped.remove();
    EXPECT_EQ(entries(), 1u);
  }
}

// Scratch space for a file on its way to its name is taken where the file
// will be: the deepest directory of its name that exists, or above the
// target while that is not made yet. It has no name there, and a failure
// says which directory it was.
TEST(ScratchBeside, TakesTheOutputsFileSystemAndLeavesNoName) {
  test_support::TempDirectory dir("tolvu-scratch");
  const fs::path out = dir.dir() / "out";
  fs::create_directories(out / "a/b");
  fs::create_directories(dir.dir() / "elsewhere");
  fs::create_directory_symlink(dir.dir() / "elsewhere", out / "link");
  test_support::write_file(dir.dir() / "plain", "x");
  struct Row {
    std::string root;
    const char* name;
    std::string where;  // empty: none can be made
  };
  const Row rows[] = {
      {out.string(), "f", out.string()},
      {out.string(), "a/b/f", (out / "a/b").string()},
      {out.string(), "a/new/deeper/f", (out / "a").string()},
      {out.string(), "link/f", out.string()},  // never through a link
      {out.string(), "../f", out.string()},
      {(out / "not/made").string(), "a/f", out.string()},
      {(dir.dir() / "plain").string(), "f", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.root + " " + row.name);
    std::string where;
    std::FILE* file = create_scratch_beside(row.root, row.name, where);
    if (row.where.empty()) {
      EXPECT_EQ(file, nullptr);
      EXPECT_EQ(where, row.root);
      continue;
    }
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(where, row.where);
    struct stat held {};
    struct stat there {};
    ASSERT_EQ(fstat(fileno(file), &held), 0);
    ASSERT_EQ(stat(row.where.c_str(), &there), 0);
    EXPECT_EQ(held.st_dev, there.st_dev);
    EXPECT_EQ(held.st_nlink, 0u);
    const std::string bytes = "decoded piece";
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::rewind(file);
    char back[32] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back, file), bytes.size());
    EXPECT_EQ(std::string(back, bytes.size()), bytes);
    std::fclose(file);
  }
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(dir.dir())) ++entries;
  EXPECT_EQ(entries, 6u);  // out, out/a, out/a/b, out/link, elsewhere, plain
  EXPECT_TRUE(fs::is_empty(dir.dir() / "elsewhere"));
}

TEST(RestoredMode, TheUmaskAppliesToAnyoneButRoot) {
  EXPECT_EQ(restored_mode(0666, 077, false), 0600);
  EXPECT_EQ(restored_mode(0777, 022, false), 0755);
  EXPECT_EQ(restored_mode(0666, 077, true), 0666);
  EXPECT_EQ(restored_mode(04755, 0, true), 0755);  // set-id bits never
  EXPECT_EQ(restored_mode(06777, 002, false), 0775);
}

// While a restore writes into it a directory is its owner's to write and
// nobody else's; afterwards it keeps its sticky and setgid bits.
TEST(RestoredMode, DirectoriesKeepStickyAndSetgidAndAreClosedWhileRestored) {
  const struct {
    uint16_t stored, umask;
    bool root;
    uint16_t final_mode, meanwhile;
  } rows[] = {
      {0755, 022, false, 0755, 0755},   {01777, 022, false, 01755, 0755}, {01777, 0, true, 01777, 0755},
      {02775, 002, false, 02775, 0755}, {04755, 0, true, 0755, 0755},     {0500, 0, true, 0500, 0700},
      {0070, 0, true, 0070, 0750},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(restored_directory_mode(row.stored, row.umask, row.root), row.final_mode) << std::oct << row.stored;
    EXPECT_EQ(directory_mode_while_restoring(row.stored, row.umask, row.root), row.meanwhile) << std::oct << row.stored;
  }
}

}  // namespace
}  // namespace tolvu::platform

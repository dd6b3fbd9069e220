#include "platform/tree_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_directory.h"

namespace tolvu::platform {
namespace {

namespace fs = std::filesystem;

PlaceBeneath place_at(const fs::path& root, const std::string& name) {
  PlaceBeneath place;
  EXPECT_EQ(place.reach(root.string(), name, true), Existing::regular) << name;
  return place;
}

TEST(TreeOutput, WhatIsMadeTakesNoLinkAtItsName) {
  test_support::TempDirectory dir("tolvu-tree-output");
  const fs::path root = dir.dir() / "root";
  fs::create_directories(root / "d");
  fs::create_directories(dir.dir() / "outside");
  fs::create_directory_symlink(dir.dir() / "outside", root / "away");

  // Replacing never goes through what is there, nor replaces a directory.
  NodeAttributes attributes;
  EXPECT_TRUE(make_symbolic_link(place_at(root, "away"), "new text", attributes, true));
  EXPECT_EQ(fs::read_symlink(root / "away"), "new text");
  EXPECT_TRUE(fs::is_empty(dir.dir() / "outside"));
  EXPECT_FALSE(make_fifo(place_at(root, "d"), attributes, true));
  EXPECT_TRUE(fs::is_directory(root / "d"));
  EXPECT_FALSE(make_fifo(place_at(root, "away"), attributes, false));  // taken: not replaced

  // A directory's attributes go on the directory, never through a link.
  fs::create_directory_symlink(dir.dir() / "outside", root / "swapped");
  attributes.mode = 0700;
  EXPECT_FALSE(set_directory_attributes(place_at(root, "swapped"), attributes));
  EXPECT_NE(fs::status(dir.dir() / "outside").permissions() & fs::perms::all, fs::perms::owner_all);

  // A hard link is made to a regular file only, never to what a link leads to.
  std::ofstream(root / "file") << "bytes";
  EXPECT_TRUE(make_hard_link(place_at(root, "file"), place_at(root, "second"), false));
  EXPECT_TRUE(same_file(place_at(root, "file"), place_at(root, "second")));
  EXPECT_FALSE(make_hard_link(place_at(root, "away"), place_at(root, "third"), false));
  EXPECT_FALSE(fs::exists(root / "third"));
}

TEST(TreeOutput, AFifoIsMadeWithoutBeingOpened) {
  test_support::TempDirectory dir("tolvu-tree-output");
  NodeAttributes attributes;
  attributes.mode = 0640;
  attributes.mtime_seconds = 1400000000;
  // Opening it for reading or writing would wait for the other end forever.
  ASSERT_TRUE(make_fifo(place_at(dir.dir(), "pipe"), attributes, false));
  struct stat info;
  ASSERT_EQ(lstat((dir.dir() / "pipe").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(info.st_mtim.tv_sec, 1400000000);
  if (geteuid() == 0) {
    EXPECT_EQ(info.st_mode & 07777, 0640u);
  }
}

}  // namespace
}  // namespace tolvu::platform

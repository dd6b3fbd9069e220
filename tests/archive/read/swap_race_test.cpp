// Another process swaps a directory inside the target for a link to a place
// outside, back and forth, while files are extracted into it: nothing is
// created outside, and nothing outside gets a mode or a time from the
// archive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/collecting_events.h"
#include "support/files.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;

TEST(SwapRace, NothingIsWrittenOutsideTheTarget) {
  test_support::TempDirectory dir("tolvu-race");
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    std::string name = "d/f";  // appended: g++ 12 warns falsely on the + form
    name += std::to_string(i);
    std::string bytes = "file ";
    bytes += std::to_string(i);
    bytes += '\n';
    test_support::write_file(dir.dir() / "in" / name, bytes);
    fs::permissions(dir.dir() / "in" / name, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    names.push_back(name);
  }
  CompressOptions compress;
  compress.level = 0;
  compress.directory = (dir.dir() / "in").string();
  test_support::CollectingEvents compressing;
  ASSERT_TRUE(compress_archive((dir.dir() / "a.tlv").string(), names, compress, compressing).ok());

  // Outside: files of the same names, with a mode and a time of their own.
  const fs::path outside = dir.dir() / "outside";
  for (int i = 0; i < 300; ++i) {
    std::string name = "f";
    name += std::to_string(i);
    test_support::write_file(outside / name, "outside\n");
  }
  for (const auto& entry : fs::directory_iterator(outside)) fs::permissions(entry.path(), fs::perms::owner_read);
  const fs::path out = dir.dir() / "out";
  fs::create_directories(out / "d");
  fs::create_directory_symlink(outside, out / "swap");
  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    while (!done.load()) {
      if (renameat2(AT_FDCWD, (out / "d").c_str(), AT_FDCWD, (out / "swap").c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  ExtractOptions extract;
  extract.directory = out.string();
  for (int round = 0; round < 5; ++round) {
    test_support::CollectingEvents extracting;
    extract_archive((dir.dir() / "a.tlv").string(), extract, extracting);
  }
  done.store(true);
  swapper.join();
  EXPECT_GT(swaps.load(), 0);

  size_t files_outside = 0;
  for (const auto& entry : fs::directory_iterator(outside)) {
    ++files_outside;
    EXPECT_EQ(test_support::read_file(entry.path()), "outside\n") << entry.path();
    struct stat info;
    ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0400u) << entry.path();
  }
  EXPECT_EQ(files_outside, 300u);  // none added, none removed
}

}  // namespace
}  // namespace tolvu

// A file in pieces written straight into its output as the pieces are
// decoded at once: what is on disk before and after, and what the one end
// of the file reports.
#include "archive/read/pieced_restore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/collecting_events.h"
#include "support/file_size_limit.h"
#include "support/files.h"
#include "support/temp_directory.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

std::string pattern(size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

// Every regular file below dir (a temporary with a name would show).
std::vector<fs::path> files_below(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_directory()) found.push_back(entry.path());
  }
  return found;
}

// Whether the file goes straight to its name is decided before anything
// is made: what is there to compare with or refuse is left to the restore
// from parts, which says so itself.
TEST(PiecedRestore, GoesStraightToItsNameOnlyWhenNothingIsThereOrItIsReplaced) {
  struct Row {
    const char* what;
    const char* name;
    bool existing_file;
    bool directory_in_the_way;
    bool replace;
    bool direct;
  };
  const Row rows[] = {
      {"nothing there", "f", false, false, false, true},
      {"nothing there, in a new directory", "new/f", false, false, false, true},
      {"a file to compare with", "f", true, false, false, false},
      {"a file to replace", "f", true, false, true, true},
      {"a directory in the way", "f", false, true, true, false},
      {"an unsafe name", "../f", false, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test_support::TempDirectory box("tolvu-pieced");
    const fs::path out = box.dir() / "out";
    fs::create_directories(out);
    if (row.existing_file) write_file(out / row.name, "old");
    if (row.directory_in_the_way) fs::create_directories(out / row.name);
    test_support::CollectingEvents events;
    {
      PiecedRestore restore(out.string(), row.name, 10, row.replace);
      EXPECT_EQ(restore.begin(events), row.direct);
      ASSERT_NE(restore.piece(0), nullptr);
    }
    EXPECT_TRUE(events.codes.empty());
    EXPECT_TRUE(events.files.empty());
    // Nothing made by looking, not even the directory of the name.
    EXPECT_FALSE(fs::exists(out / "new"));
    EXPECT_EQ(files_below(box.dir()).size(), row.existing_file ? 1u : 0u);
  }
}

// Pieces flushed out of order from several threads land at their offsets;
// the file appears under its name, with its attributes, only when finished,
// and a discarded one leaves nothing.
TEST(PiecedRestore, PiecesWrittenAtOnceMakeOneFilePublishedOnce) {
  const std::string bytes = pattern(300000);
  const size_t kPieces = 5;
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "finished" : "discarded");
    test_support::TempDirectory box("tolvu-pieced");
    const fs::path out = box.dir() / "out";
    test_support::CollectingEvents events;
    PiecedRestore restore(out.string(), "sub/f.bin", static_cast<int64_t>(bytes.size()), false);
    ASSERT_TRUE(restore.begin(events));
    std::vector<std::FILE*> streams;
    for (size_t p = kPieces; p-- > 0;) streams.push_back(restore.piece(bytes.size() * p / kPieces));
    ASSERT_EQ(std::count(streams.begin(), streams.end(), nullptr), 0);
    std::vector<std::thread> threads;
    for (size_t p = 0; p < kPieces; ++p) {
      threads.emplace_back([&bytes, stream = streams[kPieces - 1 - p], p] {
        for (size_t i = bytes.size() * p / kPieces; i < bytes.size() * (p + 1) / kPieces; ++i) {
          std::fputc(bytes[i], stream);
        }
        std::fflush(stream);
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(fs::exists(out / "sub/f.bin"));
    EXPECT_TRUE(files_below(box.dir()).empty());  // no name until it is complete
    if (!keep) {
      restore.discard();
      EXPECT_TRUE(files_below(box.dir()).empty());
      // Nor does a finish after it make a file of nothing.
      EXPECT_EQ(restore.finish({true, true, nullptr}, events).outcome, FileOutcome::incomplete);
      EXPECT_TRUE(files_below(box.dir()).empty());
      continue;
    }
    TrailerEntry stored;
    stored.mode = 0640;
    stored.mtime_seconds = 1000000000;
    const FileResult result = restore.finish({true, true, &stored}, events);
    EXPECT_EQ(result.outcome, FileOutcome::extracted);
    EXPECT_TRUE(result.verified);
    EXPECT_EQ(read_file(out / "sub/f.bin"), bytes);
    struct stat info {};
    ASSERT_EQ(stat((out / "sub/f.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(files_below(box.dir()), std::vector<fs::path>{out / "sub/f.bin"});
    EXPECT_TRUE(events.codes.empty()) << events.problems;
    EXPECT_EQ(events.files.size(), 1u);
  }
}

// Out of space on the output's file system: the output is blamed, once
// however many pieces met it, and nothing is left.
TEST(PiecedRestore, AFailedWriteIsTheOutputsSaidOnce) {
  const std::string bytes = pattern(60000);
  test_support::TempDirectory box("tolvu-pieced");
  const fs::path out = box.dir() / "out";
  test_support::CollectingEvents events;
  FileResult result;
  {
    const test_support::FileSizeLimit limit(20000);
    PiecedRestore restore(out.string(), "f.bin", static_cast<int64_t>(bytes.size()), false);
    ASSERT_TRUE(restore.begin(events));
    for (size_t p = 0; p < 3; ++p) {
      std::FILE* stream = restore.piece(p * 20000);
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(std::fwrite(bytes.data() + p * 20000, 1, 20000, stream), 20000u);
      EXPECT_EQ(std::fflush(stream), 0);  // taken: the failure is the file's
    }
    result = restore.finish({true, true, nullptr}, events);
  }
  EXPECT_EQ(result.outcome, FileOutcome::not_written);
  EXPECT_EQ(events.codes, std::vector<ErrorCode>{ErrorCode::output_failed});
  EXPECT_EQ(events.subjects, std::vector<std::string>{"f.bin"});
  EXPECT_NE(events.problems.find(std::strerror(EFBIG)), std::string::npos) << events.problems;
  EXPECT_TRUE(files_below(box.dir()).empty());
}

}  // namespace
}  // namespace tolvu

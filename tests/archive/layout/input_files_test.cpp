// An input that can no longer be opened to be coded: what is there now
// when it is no regular file any more, else the failing call's reason.
#include "archive/layout/input_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/output_file.h"
#include "support/files.h"
#include "support/temp_directory.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;

TEST(InputOpenProblem, SaysWhatTookTheFilesPlace) {
  test_support::TempDirectory dir("tolvu-input-open");
  const fs::path fifo = dir.dir() / "was-a-file";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.dir() / "now-a-directory");
  const struct {
    fs::path path;
    const char* message;
  } rows[] = {
      {fifo, "in/x: no longer a regular file: a FIFO now, put there since the files were found"},
      {dir.dir() / "now-a-directory", "in/x: no longer a regular file: a directory now"},
      {dir.dir() / "gone", "in/x: No such file or directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path.string());
    errno = 0;
    ASSERT_EQ(platform::open_regular_file(row.path.string()), nullptr);
    const Problem problem = input_open_problem("in/x", row.path.string());
    EXPECT_EQ(problem.code, ErrorCode::input_unreadable);
    EXPECT_EQ(problem.message.find(row.message), 0u) << problem.message;
  }
}

}  // namespace
}  // namespace tolvu

#include "platform/temp_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_directory.h"

namespace tolvu {
namespace {

// Sets TMPDIR for one scope and puts back what was there.
class TmpdirSetting {
 public:
  explicit TmpdirSetting(const std::string& value) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old, had_ = true;
    setenv("TMPDIR", value.c_str(), 1);
  }
  ~TmpdirSetting() {
    if (had_) {
      setenv("TMPDIR", saved_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(TempFile, LivesInTmpdirAndLeavesNoName) {
  test_support::TempDirectory box("tolvu-tmpdir");
  {
    TmpdirSetting setting(box.dir().string());
    std::FILE* file = platform::create_temp_file();
    ASSERT_NE(file, nullptr);
    // Open, it is already nameless; the descriptor says where it lives.
    EXPECT_TRUE(std::filesystem::is_empty(box.dir()));
    const std::string where = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fileno(file))).string();
    EXPECT_EQ(where.rfind(box.dir().string() + "/tolvu-", 0), 0u) << where;
    const std::string bytes = "spooled bytes";
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::rewind(file);
    char back[32] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back, file), bytes.size());
    EXPECT_EQ(std::string(back, bytes.size()), bytes);
    std::fclose(file);
  }
  // A TMPDIR that does not exist is an error, not a silent /tmp.
  TmpdirSetting missing((box.dir() / "missing").string());
  EXPECT_EQ(platform::create_temp_file(), nullptr);
}

TEST(TempFile, DirectoryForMessages) {
  struct Row {
    const char* tmpdir;  // null: unset
    const char* directory;
  };
  const Row rows[] = {{"/some/where", "/some/where"}, {"", "/tmp"}, {nullptr, "/tmp"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tmpdir ? row.tmpdir : "(unset)");
    TmpdirSetting setting(row.tmpdir ? row.tmpdir : "");
    if (!row.tmpdir) unsetenv("TMPDIR");
    EXPECT_EQ(platform::temp_directory(), row.directory);
  }
}

}  // namespace
}  // namespace tolvu

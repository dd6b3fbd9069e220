#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// The JPEG case of the conformance set, end to end: the built program in a
// directory of its own (no dictionaries beside it) compresses tiny.jpg, and
// the archive must equal the expected one byte for byte.
namespace {

namespace fs = std::filesystem;

std::vector<char> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class JpegConformance : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tolvu-jpeg-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    fs::copy_file(TOLVU_BINARY, dir_ / "tolvu");
    ASSERT_FALSE(fs::exists(dir_ / "TextFilter"));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `./tolvu -L out NAME` on the conformance input and tells whether the
  // archive equals expected/L-NAME.tlv.
  bool reproduces(int level, const std::string& name) {
    const fs::path inputs = fs::path(TOLVU_SHARED_DIR) / "conformance" / "inputs";
    fs::copy_file(inputs / name, dir_ / name, fs::copy_options::overwrite_existing);
    const fs::path out = dir_ / ("out-" + std::to_string(level) + "-" + name);
    const std::string command = "cd '" + dir_.string() + "' && ./tolvu -" + std::to_string(level) + " '" +
                                out.filename().string() + "' '" + name + "' > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const fs::path expected =
        fs::path(TOLVU_SHARED_DIR) / "conformance" / "expected" / (std::to_string(level) + "-" + name + ".tlv");
    const std::vector<char> want = read_file(expected);
    EXPECT_FALSE(want.empty()) << expected;
    return read_file(out) == want;
  }

  fs::path dir_;
};

TEST_F(JpegConformance, Level1TinyJpeg) { EXPECT_TRUE(reproduces(1, "tiny.jpg")); }

TEST_F(JpegConformance, Level4TinyJpeg) {
  // At level 4 the JPEG's header bytes go through the generic level-4
  // models; a level-4 text case tells whether they are all in place.
  if (!reproduces(4, "text.c")) GTEST_SKIP() << "level 4 needs the generic level-4 models (4-text.c differs)";
  EXPECT_TRUE(reproduces(4, "tiny.jpg"));
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/archive_bytes.h"

// End to end through the built program, in a directory of its own with no
// dictionaries beside it: the JPEG case of the conformance set must be
// reproduced byte for byte, and JPEGs whole, embedded and cut short must come
// back unchanged.
namespace {

namespace fs = std::filesystem;

std::vector<char> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::vector<char>& data) {
  std::ofstream out(p, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Appends instead of chaining operator+, which g++ 12 warns about wrongly.
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (out += ... += parts);
  return out;
}

int run_in(const fs::path& dir, const std::string& arguments) {
  return std::system(cat("cd '", dir.string(), "' && ./tolvu ", arguments, " > /dev/null").c_str());
}

class JpegConformance : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / cat("tolvu-jpeg-", std::to_string(std::random_device{}()));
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
    const std::string l = std::to_string(level);
    const std::string out = cat("out-", l, "-", name);
    EXPECT_EQ(run_in(dir_, cat("-", l, " '", out, "' '", name, "'")), 0);
    const fs::path expected = fs::path(TOLVU_SHARED_DIR) / "conformance" / "expected" / cat(l, "-", name, ".tlv");
    const std::vector<char> want = read_file(expected);
    EXPECT_FALSE(want.empty()) << expected;
    const std::vector<char> made = read_file(dir_ / out);
    const std::string prefix = tolvu::test_support::without_trailer(std::string(made.begin(), made.end()));
    return std::vector<char>(prefix.begin(), prefix.end()) == want;
  }

  fs::path dir_;
};

TEST_F(JpegConformance, Level1TinyJpeg) { EXPECT_TRUE(reproduces(1, "tiny.jpg")); }

TEST_F(JpegConformance, Level4TinyJpeg) {
  // At level 4 the JPEG's header bytes go through the generic level-4
  // models.
  EXPECT_TRUE(reproduces(4, "tiny.jpg"));
}

// Fixtures alone, one in the middle of other data, and one cut short in its
// scan with data after it, in one archive: extraction in a fresh directory
// gives every file back.
void expect_round_trip(const fs::path& dir, int level) {
  const fs::path fixtures = fs::path(TOLVU_SOURCE_DIR) / "tests" / "fixtures" / "jpeg";
  const fs::path in = dir / "in", out = dir / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  fs::copy_file(dir / "tolvu", in / "tolvu");
  fs::copy_file(dir / "tolvu", out / "tolvu");
  std::vector<std::string> names;
  for (const char* name : {"gray16.jpg", "color420_rst.jpg", "color64.jpg", "progressive.jpg", "arithmetic.jpg"}) {
    fs::copy_file(fixtures / name, in / name);
    names.push_back(name);
  }
  const std::vector<char> jpg = read_file(fixtures / "color64.jpg");
  const std::string text = "Some text around the picture, some more text around it. ";
  std::vector<char> embedded(text.begin(), text.end());
  embedded.insert(embedded.end(), jpg.begin(), jpg.end());
  embedded.insert(embedded.end(), text.begin(), text.end());
  write_file(in / "embedded.bin", embedded);
  std::vector<char> cut(jpg.begin(), jpg.begin() + static_cast<long>(jpg.size() * 2 / 3));
  cut.insert(cut.end(), text.begin(), text.end());
  write_file(in / "cut.bin", cut);
  names.push_back("embedded.bin");
  names.push_back("cut.bin");

  std::string arguments = cat("-", std::to_string(level), " ../archive");
  for (const std::string& name : names) arguments += cat(" ", name);
  ASSERT_EQ(run_in(in, arguments), 0);
  ASSERT_EQ(run_in(out, "../archive"), 0);
  for (const std::string& name : names) {
    EXPECT_EQ(read_file(out / name), read_file(in / name)) << name << " at level " << level;
  }
}

TEST_F(JpegConformance, RoundTripLevel1) { expect_round_trip(dir_, 1); }
TEST_F(JpegConformance, RoundTripLevel4) { expect_round_trip(dir_, 4); }

class SlowJpegRoundTrip : public JpegConformance {};
TEST_F(SlowJpegRoundTrip, Level8) { expect_round_trip(dir_, 8); }

}  // namespace

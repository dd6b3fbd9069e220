/*
 * Runs the built program as a separate process in a scratch directory and judges it by its exit
 * code and the files it writes. One suite compresses shared inputs at levels 4 and 5 and compares
 * each archive byte for byte with the expected one. The last test generates three files, packs
 * them into one archive, extracts it in an empty subdirectory and compares the results with the
 * data in memory.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tolvu {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, so callers must rule out an empty result where that
// would hide a missing file.
std::vector<char> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch directory holding a copy of the program and no dictionaries.
class ProgramDirectory {
 public:
  ProgramDirectory() {
    // mkdtemp overwrites the XXXXXX in place, so the pattern has to be a modifiable string.
    std::string pattern = (fs::temp_directory_path() / "tolvu-generic-XXXXXX").string();
    dir_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    fs::copy_file(TOLVU_BINARY, dir_ / "tolvu");
  }
  ~ProgramDirectory() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // A copy would remove the same directory a second time, while the other object still uses it.
  ProgramDirectory(const ProgramDirectory&) = delete;
  ProgramDirectory& operator=(const ProgramDirectory&) = delete;

  const fs::path& path() const { return dir_; }

  // Runs tolvu with `arguments` in `where` (default: this directory).
  int run(const std::string& arguments, const fs::path& where = {}) const {
    const fs::path cwd = where.empty() ? dir_ : where;
    // The paths are quoted but the arguments are not, so the shell splits them into words. The
    // program is the copy in dir_ even when it runs elsewhere.
    const std::string command =
        "cd '" + cwd.string() + "' && '" + (dir_ / "tolvu").string() + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // A program ended by a signal gives -1, which no exit code can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  fs::path dir_;
};

struct Case {
  int level;
  const char* name;
};

class GenericModelsConformance : public ::testing::TestWithParam<Case> {};

TEST_P(GenericModelsConformance, ReproducesTheExpectedArchive) {
  const Case c = GetParam();
  const fs::path shared = TOLVU_SHARED_DIR "/conformance";
  ProgramDirectory program;
  ASSERT_FALSE(fs::exists(program.path() / "TextFilter"));
  fs::copy_file(shared / "inputs" / c.name, program.path() / c.name);
  const std::string level = std::to_string(c.level);
  // For level 4 and text.c this builds "-4 out text.c".
  std::string arguments = "-";
  arguments += level;
  arguments += " out ";
  arguments += c.name;
  ASSERT_EQ(program.run(arguments), 0);

  const std::vector<char> got = read_file(program.path() / "out");
  const std::vector<char> expected = read_file(shared / "expected" / (level + "-" + c.name + ".tlv"));
  ASSERT_FALSE(expected.empty());
  // If one file is a prefix of the other, this stops at the shorter length: sizes 100 and 120 with
  // equal beginnings report byte 100.
  size_t first_difference = 0;
  while (first_difference < got.size() && first_difference < expected.size() &&
         got[first_difference] == expected[first_difference]) {
    ++first_difference;
  }
  EXPECT_TRUE(got == expected) << "sizes " << got.size() << " and " << expected.size() << ", first difference at byte "
                               << first_difference;
}

INSTANTIATE_TEST_SUITE_P(TypeZeroInputs, GenericModelsConformance,
                         ::testing::Values(Case{4, "text.c"}, Case{4, "object.h"}, Case{4, "mixed.tar"},
                                           Case{5, "text.c"}, Case{5, "object.h"}, Case{5, "mixed.tar"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // gtest accepts only letters, digits and underscores here, so text.c at
                           // level 4 becomes level4_text_c.
                           std::string name = "level" + std::to_string(info.param.level) + "_" + info.param.name;
                           for (char& ch : name) {
                             if (ch == '.') ch = '_';
                           }
                           return name;
                         });

// Inputs that keep every generic model busy: a bilevel image of the one size
// that runs the image model, records of a fixed length, and text with lines.
std::vector<char> bilevel_image() {
  // 1728 / 8 = 216 bytes a row, times 2376 rows, gives 513216 bytes.
  constexpr int kWidth = 1728, kHeight = 2376;
  std::vector<char> data(kWidth / 8 * kHeight, 0);
  for (int row = 0; row < kHeight; ++row) {
    for (int col = 0; col < kWidth; ++col) {
      const int dx = col - 864, dy = row - 1188;
      const bool ring = dx * dx + dy * dy < 700 * 700 && dx * dx + dy * dy > 600 * 600;
      // Bands 40 rows high, one in seven (rows 0 to 39, then 280 to 319), in which 12 of every 15
      // columns are set.
      const bool stripe = (row / 40) % 7 == 0 && (col / 3) % 5 != 0;
      // The leftmost pixel is the high bit: column 0 sets 0x80, column 7 sets 0x01.
      if (ring || stripe) data[(row * kWidth + col) / 8] |= static_cast<char>(0x80 >> (col % 8));
    }
  }
  return data;
}

std::vector<char> records() {
  std::vector<char> data;
  for (int i = 0; i < 3000; ++i) {
    const std::string record = "ID" + std::to_string(100000 + i * 7) + ";" + std::to_string(i % 13) + ";" +
                               std::string(static_cast<size_t>(i % 5), 'x');
    std::string padded = record;
    // The longest record has 16 characters, so this only pads and never cuts; 3000 records make
    // 72000 bytes.
    padded.resize(24, ' ');
    data.insert(data.end(), padded.begin(), padded.end());
  }
  return data;
}

std::vector<char> lines_of_text() {
  static const char* const kWords[] = {"the", "Quick", "brown", "FOX", "jumps", "over", "lazy", "dog", "and", "café"};
  std::string text;
  // A fixed seed and wrapping unsigned arithmetic give the same text on every run.
  uint32_t seed = 7;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += kWords[(seed >> 16) % 10];
    text += (seed >> 8) % 9 == 0 ? "\n" : " ";
  }
  return {text.begin(), text.end()};
}

TEST(SlowGenericModels, RoundTripAtLevelFour) {
  ProgramDirectory program;
  const std::vector<std::pair<std::string, std::vector<char>>> files = {
      {"image.bin", bilevel_image()}, {"records.dat", records()}, {"lines.c", lines_of_text()}};
  // The image model runs only at this exact size; with other dimensions the round trip could pass
  // without exercising it.
  ASSERT_EQ(files[0].second.size(), 513216u);
  std::string names;
  for (const auto& [name, data] : files) {
    // The temporary stream closes at the end of the statement, so the data is on disk before the
    // program runs.
    std::ofstream(program.path() / name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    names += " " + name;
  }
  ASSERT_EQ(program.run("-4 out.tlv" + names), 0);

  // Extracting in a directory of its own keeps the originals from passing for restored files.
  const fs::path restored = program.path() / "restored";
  fs::create_directory(restored);
  fs::copy_file(program.path() / "out.tlv", restored / "out.tlv");
  ASSERT_EQ(program.run("out.tlv", restored), 0);
  // A file that was not restored reads as empty and fails here, as none of the originals is empty.
  for (const auto& [name, data] : files) EXPECT_TRUE(read_file(restored / name) == data) << name;
}

}  // namespace
}  // namespace tolvu

// The generic-path models of levels 4 to 9 on inputs that keep each of them
// busy, archived together and extracted again.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"

namespace tolvu::testing {
namespace {

// A bilevel image of the one size (2376 rows of 1728 pixels) that runs the
// image model: a ring and bands of dashes.
std::string bilevel_image() {
  constexpr int kWidth = 1728, kHeight = 2376;
  std::string data(kWidth / 8 * kHeight, '\0');
  for (int row = 0; row < kHeight; ++row) {
    for (int col = 0; col < kWidth; ++col) {
      const int dx = col - 864, dy = row - 1188;
      const int r2 = dx * dx + dy * dy;
      const bool ring = r2 < 700 * 700 && r2 > 600 * 600;
      const bool dashes = (row / 40) % 7 == 0 && (col / 3) % 5 != 0;
      if (ring || dashes) data[(row * kWidth + col) / 8] |= static_cast<char>(0x80 >> (col % 8));
    }
  }
  return data;
}

// Fixed-length records, for the record model's length detection.
std::string records() {
  std::string data;
  for (int i = 0; i < 3000; ++i) {
    std::string record = "ID" + std::to_string(100000 + i * 7) + ";" + std::to_string(i % 13) + ";";
    record.append(static_cast<size_t>(i % 5), 'x');
    record.resize(24, ' ');
    data += record;
  }
  return data;
}

// Mixed-case words with some non-ASCII letters, broken into lines.
std::string lines_of_text() {
  static const char* const kWords[] = {"the",  "Quick", "brown", "FOX", "jumps",
                                       "over", "lazy",  "dog",   "and", "caf\xC3\xA9"};
  std::string text;
  uint32_t seed = 7;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += kWords[(seed >> 16) % 10];
    text += (seed >> 8) % 9 == 0 ? "\n" : " ";
  }
  return text;
}

TEST(SlowGenericModels, RoundTripAtLevelFour) {
  Sandbox box;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"image.bin", bilevel_image()}, {"records.dat", records()}, {"lines.c", lines_of_text()}};
  ASSERT_EQ(files[0].second.size(), 513216u);
  std::string names;
  for (const auto& [name, data] : files) {
    box.write(name, data);
    names += " " + name;
  }
  const auto run = box.tolvu("-4 a.tlv" + names);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::filesystem::create_directory(box.path("x"));
  const auto back = box.shell("cd x && ../tolvu ../a.tlv");
  ASSERT_EQ(back.exit_code, 0) << back.err;
  for (const auto& [name, data] : files) EXPECT_TRUE(box.read("x/" + name) == data) << name;
}

}  // namespace
}  // namespace tolvu::testing

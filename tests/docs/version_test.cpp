// The version is set once, in CMakeLists.txt; the generated header carries
// it, and the changelog's newest entry must agree with it.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>

#include "tolvu/version.h"

namespace {

// "X.Y.Z", three numbers.
bool is_version(const std::string& text) {
  int numbers = 0;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == start) return false;
    ++numbers;
    if (at == text.size()) break;
    if (text[at] != '.' || numbers == 3) return false;
    ++at;
    if (at == text.size()) return false;
  }
  return numbers == 3;
}

TEST(Version, IsThreeNumbers) {
  EXPECT_TRUE(is_version(TOLVU_VERSION)) << TOLVU_VERSION;
  for (const char* bad : {"", "1.2", "1.2.3.4", "1..3", "1.2.", "v1.2.3", "1.2.3a"})
    EXPECT_FALSE(is_version(bad)) << bad;
}

// The numbers and the string are filled in from the same project version.
TEST(Version, NumbersSpellTheString) {
  std::string spelled = std::to_string(TOLVU_VERSION_MAJOR);
  for (const int number : {TOLVU_VERSION_MINOR, TOLVU_VERSION_PATCH}) {
    spelled += '.';
    spelled += std::to_string(number);
  }
  EXPECT_EQ(spelled, TOLVU_VERSION_STRING);
  EXPECT_STREQ(TOLVU_VERSION, TOLVU_VERSION_STRING);
  static_assert(TOLVU_VERSION_NUMBER == TOLVU_VERSION_MAJOR * 10000 + TOLVU_VERSION_MINOR * 100 + TOLVU_VERSION_PATCH);
}

TEST(Version, NewestChangelogEntry) {
  std::ifstream changelog(TOLVU_SOURCE_DIR "/CHANGELOG.md");
  ASSERT_TRUE(changelog) << "no CHANGELOG.md";
  // The first line "## [X.Y.Z] ..."
  std::string line, newest;
  while (newest.empty() && std::getline(changelog, line)) {
    const size_t close = line.find(']');
    if (line.rfind("## [", 0) == 0 && close != std::string::npos && is_version(line.substr(4, close - 4))) {
      newest = line.substr(4, close - 4);
    }
  }
  ASSERT_FALSE(newest.empty()) << "no entry \"## [X.Y.Z]\" in CHANGELOG.md";
  EXPECT_EQ(newest, TOLVU_VERSION) << "the newest CHANGELOG.md entry is not the version in CMakeLists.txt";
}

}  // namespace

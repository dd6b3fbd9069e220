// The version is set once, in CMakeLists.txt; the generated header carries
// it, and the changelog's newest entry must agree with it.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "tolvu/version.h"

namespace {

TEST(Version, IsThreeNumbers) {
  EXPECT_TRUE(std::regex_match(TOLVU_VERSION, std::regex(R"([0-9]+\.[0-9]+\.[0-9]+)"))) << TOLVU_VERSION;
}

TEST(Version, NewestChangelogEntry) {
  std::ifstream changelog(TOLVU_SOURCE_DIR "/CHANGELOG.md");
  ASSERT_TRUE(changelog) << "no CHANGELOG.md";
  const std::regex entry(R"(^## \[([0-9]+\.[0-9]+\.[0-9]+)\].*)");
  std::string line;
  std::smatch match;
  while (std::getline(changelog, line) && !std::regex_match(line, match, entry)) {
  }
  ASSERT_FALSE(match.empty()) << "no entry \"## [X.Y.Z]\" in CHANGELOG.md";
  EXPECT_EQ(match[1].str(), TOLVU_VERSION) << "the newest CHANGELOG.md entry is not the version in CMakeLists.txt";
}

}  // namespace

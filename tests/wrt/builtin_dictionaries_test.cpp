// The dictionaries built into the program are the shipped files byte for
// byte, found by the name an archive records whatever its case.
#include "wrt/builtin_dictionaries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "support/files.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;

// The names are compared as whole sets, so a shipped file that is not built in fails as surely as
// a built-in one with no file.
TEST(BuiltinDictionaries, AreTheShippedFilesByteForByte) {
  std::set<std::string> shipped;
  for (const auto& entry : fs::directory_iterator(fs::path(TOLVU_SOURCE_DIR) / "TextFilter")) {
    if (entry.path().extension() == ".dic") shipped.insert(entry.path().filename().string());
  }
  // Without this, an empty directory and an empty built-in list would compare equal and pass.
  ASSERT_FALSE(shipped.empty());
  std::set<std::string> built_in;
  for (const BuiltinDictionary& dictionary : builtin_dictionaries()) {
    built_in.insert(std::string(dictionary.name));
    const std::string file = test_support::read_file(fs::path(TOLVU_SOURCE_DIR) / "TextFilter" / dictionary.name);
    EXPECT_EQ(dictionary.bytes.size(), file.size()) << dictionary.name;
    // A plain truth check keeps a mismatch from printing two whole dictionaries.
    EXPECT_TRUE(dictionary.bytes == file) << dictionary.name;
  }
  EXPECT_EQ(built_in, shipped);
}

TEST(BuiltinDictionaries, AreFoundByTheRecordedName) {
  struct Row {
    const char* path;
    const char* found;  // nullptr: none
  };
  // Only the part after the last slash counts, in any case. A path ending in a slash has nothing
  // there, so it finds none even though a dictionary's name comes before it.
  const Row rows[] = {
      {"wrt-english.dic", "wrt-english.dic"},
      {"/nowhere/TextFilter/WRT-Short-English.DIC", "wrt-short-english.dic"},
      {"TextFilter/wrt-russian.dic", "wrt-russian.dic"},
      {"/nowhere/TextFilter/wrt-mine.dic", nullptr},
      {"wrt-english.dic/", nullptr},
      {"", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    std::FILE* file = open_builtin_dictionary(row.path);
    if (!row.found) {
      EXPECT_EQ(file, nullptr);
      if (file) std::fclose(file);
      continue;
    }
    ASSERT_NE(file, nullptr);
    std::string bytes;
    // The int keeps a 0xFF byte distinct from EOF; a char could end the loop early.
    for (int c; (c = std::getc(file)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(file);
    // The lookup's result is used unchecked, so each non-null found must be a built-in name.
    EXPECT_TRUE(bytes == find_builtin_dictionary(row.found)->bytes);
  }
}

}  // namespace
}  // namespace tolvu

// The dictionary files shipped in TextFilter/. Archives record a dictionary's
// name and need its exact words to extract, so a released file never changes:
// its digest is pinned here, and a better dictionary gets a new name (and a new
// line in the table). tools/dictionaries/ builds the files; this test checks
// them without it.

#include "support/files.h"
#include "support/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tolvu {
namespace {

struct ShippedDictionary {
  const char* name;
  int words;
  std::uintmax_t bytes;
  const char* sha256;
};

constexpr ShippedDictionary kShipped[] = {
    {"wrt-english.dic", 80000, 699257, "297157528bb102b36b2fc453386161c08259e879a159ba93cb0ba6a855034caf"},
    {"wrt-russian.dic", 8770, 71573, "47233d8c10053aef6b607b6bce584e785cd58babbe2972e22fd7e24b9e25c3fb"},
    {"wrt-short-english.dic", 2000, 13592, "2f4e8a79796426862ae2b8d168bbd58e0e8fded6712ea3a6fb3377e12db6d57c"},
};

void PrintTo(const ShippedDictionary& d, std::ostream* os) { *os << d.name; }

const std::filesystem::path kDirectory = std::filesystem::path(TOLVU_SOURCE_DIR) / "TextFilter";

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

using test_support::read_file;

// A dictionary split the way the loader reads it.
struct Dictionary {
  bool ends_with_line_end = false;
  std::string count_line;
  std::string upper[6];
  std::string lower[6];
  std::vector<std::string> words;
};

Dictionary parse(const std::string& data) {
  Dictionary d;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = data.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(data.substr(start, lf - start));
  }
  d.ends_with_line_end = start == data.size();
  if (lines.size() < 13) return d;
  d.count_line = lines[0];
  for (int r = 0; r < 6; ++r) {
    d.upper[r] = lines[1 + 2 * r];
    d.lower[r] = lines[2 + 2 * r];
  }
  d.words.assign(lines.begin() + 13, lines.end());
  return d;
}

bool is_shipped_name(const std::string& name) {
  const std::string n = lower(name);
  return n.size() > 8 && n.starts_with("wrt-") && n.ends_with(".dic");
}

TEST(ShippedDictionaries, KeepTheirPinnedBytes) {
  for (const ShippedDictionary& d : kShipped) {
    const auto path = kDirectory / d.name;
    ASSERT_TRUE(std::filesystem::exists(path)) << d.name << " was shipped and must stay";
    EXPECT_EQ(std::filesystem::file_size(path), d.bytes) << d.name;
    EXPECT_EQ(testing::sha256_file_hex(path.string()), d.sha256)
        << d.name << " changed; archives that name it could no longer be extracted. "
        << "Give a new dictionary a new name.";
  }
}

TEST(ShippedDictionaries, EveryDictionaryFileIsPinned) {
  std::set<std::string> pinned;
  for (const ShippedDictionary& d : kShipped) pinned.insert(d.name);
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kDirectory)) {
    const std::string name = entry.path().filename().string();
    if (!is_shipped_name(name)) continue;
    ++found;
    EXPECT_TRUE(pinned.count(name)) << name << " is in TextFilter/ without a pinned digest";
    // Streams store names lower-cased; a shipped name already is.
    EXPECT_EQ(name, lower(name));
  }
  EXPECT_EQ(found, static_cast<int>(std::size(kShipped)));
}

class ShippedDictionaryFormat : public ::testing::TestWithParam<ShippedDictionary> {};

TEST_P(ShippedDictionaryFormat, LoadsWithoutLosingAWord) {
  const ShippedDictionary& shipped = GetParam();
  const Dictionary d = parse(read_file(kDirectory / shipped.name));
  // The loader drops a last line that has no line end.
  EXPECT_TRUE(d.ends_with_line_end);
  EXPECT_EQ(d.count_line, std::to_string(shipped.words));
  ASSERT_EQ(static_cast<int>(d.words.size()), shipped.words);

  // Charset rows: row 0's two lines pair up letter by letter, and every other
  // row is either empty or spells the same letters.
  const std::size_t letters = d.lower[0].size();
  EXPECT_EQ(d.upper[0].size(), letters);
  std::set<unsigned char> lower_letters;
  for (int r = 0; r < 6; ++r) {
    const bool empty = d.upper[r].empty() && d.lower[r].empty();
    if (!empty) {
      EXPECT_EQ(d.upper[r].size(), letters) << "row " << r;
      EXPECT_EQ(d.lower[r].size(), letters) << "row " << r;
    }
    for (const std::string* line : {&d.upper[r], &d.lower[r]}) {
      for (unsigned char c : *line) {
        // A byte at or below 0x20 would end the line early.
        EXPECT_GT(c, 0x20) << "row " << r;
        // Rows 0..4 are other encodings (bytes above 0x7F), row 5 is ASCII.
        if (r < 5) {
          EXPECT_GE(c, 0x80) << "row " << r;
        } else {
          EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) << "row 5";
        }
      }
    }
    if (r < 5) {
      const std::set<unsigned char> u(d.upper[r].begin(), d.upper[r].end());
      const std::set<unsigned char> l(d.lower[r].begin(), d.lower[r].end());
      EXPECT_EQ(u.size(), letters * !empty) << "row " << r << " lists a capital twice";
      EXPECT_EQ(l.size(), letters * !empty) << "row " << r << " lists a letter twice";
    }
  }
  lower_letters.insert(d.lower[0].begin(), d.lower[0].end());

  // Words: lower case, in row 0's letters, 3..255 bytes (shorter ones get no
  // number), each once (a repeat would get none either).
  std::set<std::string> seen;
  for (std::size_t i = 0; i < d.words.size(); ++i) {
    const std::string& w = d.words[i];
    SCOPED_TRACE("word line " + std::to_string(14 + i));
    ASSERT_GE(w.size(), 3u);
    ASSERT_LE(w.size(), 255u);
    for (unsigned char c : w) {
      ASSERT_TRUE((c >= 'a' && c <= 'z') || lower_letters.count(c)) << w;
    }
    ASSERT_TRUE(seen.insert(w).second) << w << " listed twice";
  }
}

INSTANTIATE_TEST_SUITE_P(All, ShippedDictionaryFormat, ::testing::ValuesIn(kShipped), [](const auto& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
});

TEST(ShippedDictionaries, RussianRowsSpellOneAlphabet) {
  const Dictionary d = parse(read_file(kDirectory / "wrt-russian.dic"));
  // Row 0 is Windows-1251: a..ya at 0xE0..0xFF and yo at 0xB8, capitals 0x20
  // below (Yo at 0xA8); rows 1..4 and the ASCII row 5 are all in use.
  ASSERT_EQ(d.lower[0].size(), 33u);
  for (std::size_t j = 0; j < 33; ++j) {
    const auto l = static_cast<unsigned char>(d.lower[0][j]);
    const auto u = static_cast<unsigned char>(d.upper[0][j]);
    EXPECT_TRUE((l >= 0xE0 && u == l - 0x20) || (l == 0xB8 && u == 0xA8)) << "position " << j;
  }
  for (int r = 1; r < 6; ++r) EXPECT_EQ(d.lower[r].size(), 33u) << "row " << r;
  // The same letter in two encodings is two different bytes for most letters.
  EXPECT_NE(d.lower[0], d.lower[1]);
  EXPECT_NE(d.lower[1], d.lower[2]);
  EXPECT_NE(d.lower[2], d.lower[3]);
}

TEST(ShippedDictionaries, ShortEnglishIsTheStartOfTheMainOne) {
  // Loaded together, the short file's words take the first numbers and the
  // main file's repeats of them keep those numbers; with the short file as the
  // main file's first lines, every word has the same codeword whether the
  // short file is loaded or not.
  const Dictionary main_file = parse(read_file(kDirectory / "wrt-english.dic"));
  const Dictionary short_file = parse(read_file(kDirectory / "wrt-short-english.dic"));
  ASSERT_LE(short_file.words.size(), main_file.words.size());
  EXPECT_TRUE(std::equal(short_file.words.begin(), short_file.words.end(), main_file.words.begin()));
  for (int r = 0; r < 6; ++r) {
    EXPECT_TRUE(main_file.lower[r].empty() && short_file.lower[r].empty()) << "English needs no charset, row " << r;
  }
}

}  // namespace
}  // namespace tolvu

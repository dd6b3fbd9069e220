// Scanning and loading dictionaries, with small dictionaries made here.
#include <gtest/gtest.h>

#include "wrt_test_support.h"

namespace tolvu::wrt_test {
namespace {

// The tests write small dictionary files, let the engine scan or load them, and compare the
// catalog, the word numbers and the messages that come of it.
class DictionaryTest : public WrtEngineTest {};

DictionaryContent english(std::vector<std::string> words) {
  DictionaryContent dict;
  // The count is taken before the move, which may leave the parameter empty.
  dict.expected_words = static_cast<int32_t>(words.size());
  dict.words = std::move(words);
  return dict;
}

// Row 0 in one encoding (0xE0.. lower, 0xC0.. upper), rows 1 and 2 in two
// others, row 5 a transliteration.
DictionaryContent cyrillic(std::vector<std::string> words) {
  // Letters correspond by position across the rows: 0xE1, 0xD1, 0xA1 and 'b' are all the second
  // lower-case letter. Index 0 of a row holds capitals, index 1 lower case. Rows 3 and 4 stay
  // empty.
  DictionaryContent dict = english(std::move(words));
  dict.rows[0][0] = "\xC0\xC1\xC2";
  dict.rows[0][1] = "\xE0\xE1\xE2";
  dict.rows[1][0] = "\xB0\xB1\xB2";
  dict.rows[1][1] = "\xD0\xD1\xD2";
  dict.rows[2][0] = "\x90\x91\x92";
  dict.rows[2][1] = "\xA0\xA1\xA2";
  dict.rows[5][0] = "ABV";
  dict.rows[5][1] = "abv";
  return dict;
}

// The pattern matches in either case and the catalog holds lower-cased names, so "WRT-alpha.DIC"
// sorts as "wrt-alpha.dic", ahead of "wrt-zeta.dic". "other.dic" lacks the prefix and is left out.
TEST_F(DictionaryTest, ScanListsFilesInNameOrder) {
  add_dictionary("wrt-Zeta.dic", english({"zeta"}));
  add_dictionary("WRT-alpha.DIC", english({"alpha"}));
  add_dictionary("wrt-short-mid.dic", english({"mid"}));
  add_dictionary("other.dic", english({"other"}));
  engine().scan_dictionaries(dir_.path(), "wrt-*.dic");
  ASSERT_EQ(engine().catalog().names.size(), 3u);
  EXPECT_EQ(engine().catalog().names[0], "wrt-alpha.dic");
  EXPECT_EQ(engine().catalog().names[1], "wrt-short-mid.dic");
  EXPECT_EQ(engine().catalog().names[2], "wrt-zeta.dic");
  EXPECT_TRUE(engine().has_dictionaries());
}

TEST_F(DictionaryTest, ScanOnceSaysOnceThatThereAreNone) {
  engine().scan_dictionaries_once();
  EXPECT_FALSE(engine().has_dictionaries());
  EXPECT_EQ(report_.infos, "No text dictionaries in " + dir_.path() + ": text is compressed without them\n");
  // Looked at once per transform: a dictionary that turns up later is not seen.
  add_dictionary("wrt-alpha.dic", english({"alpha"}));
  // Cleared so that the check below sees only what the second call says, which must be nothing.
  report_.infos.clear();
  engine().scan_dictionaries_once();
  EXPECT_FALSE(engine().has_dictionaries());
  EXPECT_EQ(report_.infos, "");
}

TEST_F(DictionaryTest, ScanOnceFindsDictionariesSilently) {
  add_dictionary("wrt-alpha.dic", english({"alpha"}));
  engine().scan_dictionaries_once();
  ASSERT_TRUE(engine().has_dictionaries());
  EXPECT_EQ(engine().catalog().names[0], "wrt-alpha.dic");
  EXPECT_EQ(report_.infos, "");
}

// Entry numbers start at 1500 times the file's place in name order: wrt-a.dic has 0 to 1499 to
// itself, wrt-b.dic starts at 1500 and wrt-c.dic at 3000, however few words each one holds.
TEST_F(DictionaryTest, SampleEntriesPerFile) {
  // A file with a header but no words still takes its 1500 entry numbers.
  add_dictionary("wrt-a.dic", english({}));
  add_dictionary("wrt-b.dic", english({"one", "two", "it's"}));
  std::string unterminated = english({"three"}).text() + "four";
  write_file(dir_.file("wrt-c.dic"), unterminated);
  engine().scan_dictionaries(dir_.path(), "wrt-*.dic");
  const auto& samples = engine().catalog().samples;
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_EQ(samples.find("one")->second, 1500);
  EXPECT_EQ(samples.find("two")->second, 1501);
  EXPECT_EQ(samples.find("it's")->second, 1502);
  EXPECT_EQ(samples.find("three")->second, 3000);
  EXPECT_EQ(samples.count("four"), 0u);  // a last line without line end is no word
}

// The limit is checked before a word, not before each variant. Words 0 to 82 give 3 * 83 = 249
// entries, still below 250, so word 83 goes in with all three of its variants and makes 252. Word
// 84 is then refused.
TEST_F(DictionaryTest, SamplesHaveRowVariantsAndStopAt250) {
  std::vector<std::string> words;
  for (int i = 0; i < 300; ++i) words.push_back("\xE0\xE1" + std::to_string(i));
  add_dictionary("wrt-ru.dic", cyrillic(words));
  engine().scan_dictionaries(dir_.path(), "wrt-*.dic");
  const auto& catalog = engine().catalog();
  // Rows 1 and 2 are filled: three entries per word; the variants of the
  // last word admitted still go in.
  EXPECT_EQ(catalog.samples.size(), 252u);
  // An entry's number here is three times the word's index plus the row, so word 83 in row 2 has 3
  // * 83 + 2 = 251. The literals are split because a digit straight after "\xE1" would be read as
  // part of the hex escape.
  EXPECT_EQ(catalog.samples
                .find("\xE0\xE1"
                      "0")
                ->second,
            0);
  EXPECT_EQ(catalog.samples
                .find("\xD0\xD1"
                      "0")
                ->second,
            1);
  EXPECT_EQ(catalog.samples
                .find("\xA0\xA1"
                      "0")
                ->second,
            2);
  EXPECT_EQ(catalog.samples
                .find("\xA0\xA1"
                      "83")
                ->second,
            251);
  EXPECT_EQ(catalog.samples.count("\xE0\xE1"
                                  "84"),
            0u);
  // The letter table takes in the lower-case letters of the filled rows, also those of row 5,
  // which adds no samples. Capitals such as 0xC0 are not marked.
  for (const int c : {0xE0, 0xD2, 0xA1, int{'a'}, int{'v'}}) EXPECT_TRUE(catalog.letters[c]) << c;
  EXPECT_FALSE(catalog.letters[0xC0]);
}

// Word numbers start at 1, and only words that are kept use one up. The second "hello" is a repeat
// and "of" is shorter than three bytes, so "the" follows "world" as number 3.
TEST_F(DictionaryTest, FullRangeLayoutAndWordNumbers) {
  add_dictionary("wrt-en.dic", english({"hello", "world", "hello", "of", "the"}));
  ASSERT_TRUE(engine().load_dictionaries(dir_.file("wrt-en.dic"), "", true));
  EXPECT_EQ(engine().layout().max_words, 559168);
  EXPECT_EQ(engine().words().count(), 3);
  EXPECT_EQ(engine().words().find(reinterpret_cast<const uint8_t*>("hello"), 5), 1);
  EXPECT_EQ(engine().words().find(reinterpret_cast<const uint8_t*>("world"), 5), 2);
  EXPECT_EQ(engine().words().find(reinterpret_cast<const uint8_t*>("the"), 3), 3);
}

// The short file is numbered first although it is the second argument. "chair" keeps number 1 when
// the main file repeats it, and the main file's other words go on from 3, so five lines give four
// words.
TEST_F(DictionaryTest, ShortWordsComeFirst) {
  add_dictionary("wrt-en.dic", english({"house", "table", "chair"}));
  add_dictionary("wrt-short-en.dic", english({"chair", "the"}));
  ASSERT_TRUE(engine().load_dictionaries(dir_.file("wrt-en.dic"), dir_.file("wrt-short-en.dic"), true));
  const WordTable& words = engine().words();
  EXPECT_EQ(words.find(reinterpret_cast<const uint8_t*>("chair"), 5), 1);
  EXPECT_EQ(words.find(reinterpret_cast<const uint8_t*>("the"), 3), 2);
  EXPECT_EQ(words.find(reinterpret_cast<const uint8_t*>("house"), 5), 3);
  EXPECT_EQ(words.find(reinterpret_cast<const uint8_t*>("table"), 5), 4);
  EXPECT_EQ(words.count(), 4);
}

TEST_F(DictionaryTest, EitherFileAlone) {
  add_dictionary("wrt-short-en.dic", english({"chair", "the"}));
  ASSERT_TRUE(engine().load_dictionaries("", dir_.file("wrt-short-en.dic"), false));
  EXPECT_EQ(engine().words().count(), 2);
  add_dictionary("wrt-en.dic", english({"house"}));
  ASSERT_TRUE(engine().load_dictionaries(dir_.file("wrt-en.dic"), "", false));
  // One word, not three: a load replaces the words of the load before it.
  EXPECT_EQ(engine().words().count(), 1);
  // Without the dictionary option nothing is read.
  engine().set_wrt_options(engine().wrt_options() & ~kOptionUseDictionary);
  ASSERT_TRUE(engine().load_dictionaries(dir_.file("wrt-en.dic"), "", false));
  // The load still succeeds, but the word of the previous load is gone.
  EXPECT_EQ(engine().words().count(), 0);
}

// 255 bytes is the longest word kept. The one of 256 takes no number, so the 'b' word is number 1
// and "cat" number 2.
TEST_F(DictionaryTest, LongWordsAreNotDictionaryWords) {
  add_dictionary("wrt-en.dic", english({std::string(256, 'a'), std::string(255, 'b'), "cat"}));
  ASSERT_TRUE(engine().load_dictionaries(dir_.file("wrt-en.dic"), "", false));
  EXPECT_EQ(engine().words().count(), 2);
  EXPECT_EQ(engine().words().length(1), 255);
}

TEST_F(DictionaryTest, Messages) {
  DictionaryContent bad_first = english({"word"});
  // Three capitals against four lower-case letters: row 0 does not even agree with itself.
  bad_first.rows[0][0] = "\xC0\xC1\xC2";
  bad_first.rows[0][1] = "\xE0\xE1\xE2\xE3";
  add_dictionary("wrt-bad1.dic", bad_first);

  DictionaryContent bad_second = english({"word"});
  bad_second.rows[0][0] = "\xC0\xC1\xC2\xC3";
  bad_second.rows[0][1] = "\xE0\xE1\xE2\xE3";
  // Both rows of this file pair up, but row 2 has five letters and row 0 has four. That matters
  // only when row 2 is the selected one, so the same file fails or loads depending on the row.
  bad_second.rows[2][0] = "\x90\x91\x92\x93\x94";
  bad_second.rows[2][1] = "\xA0\xA1\xA2\xA3\xA4";
  add_dictionary("wrt-bad2.dic", bad_second);

  const std::string bad1 = dir_.file("wrt-bad1.dic"), bad2 = dir_.file("wrt-bad2.dic");
  const std::string missing = dir_.file("wrt-missing.dic");
  struct Case {
    std::string main_path, short_path;
    int row;
    std::string note;
    Problems problems;
  };
  const Problems none;
  const Problems missing_one = {{ErrorCode::dictionary_missing, missing}};
  const Case cases[] = {
      {bad1, "", 0, "Bad the first charset in " + bad1 + " (the 2nd and the 3rd line length are different)\n", none},
      {bad2, "", 2, "Bad the second charset in " + bad2 + " (the 6th and the 7th line length are different)\n", none},
      {missing, "", 0, "", missing_one},
      {bad2, missing, 0, "", missing_one},
      {bad2, bad1, 0, "Bad the first charset in " + bad1 + " (the 2nd and the 3rd line length are different)\n", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.main_path + " " + c.short_path);
    engine().set_selected_charset_row(c.row);
    // Whatever is left from earlier steps is dropped, so that the comparisons below see this
    // load's messages alone.
    take_notes();
    take_problems();
    EXPECT_FALSE(engine().load_dictionaries(c.main_path, c.short_path, false));
    EXPECT_EQ(take_notes(), c.note);
    EXPECT_EQ(take_problems(), c.problems);
  }
  // Row 0 on its own is fine in the second file.
  engine().set_selected_charset_row(0);
  EXPECT_TRUE(engine().load_dictionaries(bad2, "", false));
}

// With the last argument true the load picks the row itself from the byte counts, by which row's
// letters the text holds.
TEST_F(DictionaryTest, CharsetRowFollowsTheText) {
  add_dictionary("wrt-ru.dic", cyrillic({"\xE0\xE1\xE2", "\xE2\xE1\xE0"}));
  const std::string path = dir_.file("wrt-ru.dic");
  struct Case {
    int byte;  // the letter that the sample holds
    int row;
  };
  // Row 1 letters in the sample pick row 1, row 2 letters row 2; none at all
  // picks the transliteration.
  for (const Case c : {Case{0xD1, 1}, Case{0xA0, 2}, Case{0xE2, 0}, Case{'x', 5}}) {
    // Sets all 256 counts, which also wipes the letter of the case before. The 'x' case has to
    // stay last, since the checks after the loop rely on row 5 being selected.
    for (int byte = 0; byte < 256; ++byte) engine().set_byte_count(byte, byte == c.byte ? 10 : 0);
    ASSERT_TRUE(engine().load_dictionaries(path, "", true));
    EXPECT_EQ(engine().selected_charset_row(), c.row) << c.byte;
  }
  // With the transliteration the words are stored in it, and the charset
  // tables are cleared for the encoder.
  EXPECT_EQ(engine().words().find(reinterpret_cast<const uint8_t*>("abv"), 3), 1);
  EXPECT_EQ(engine().words().find(reinterpret_cast<const uint8_t*>("vba"), 3), 2);
  EXPECT_FALSE(engine().charsets().is_lower(0, 0xE0));
  // The decoder keeps them.
  ASSERT_TRUE(engine().load_dictionaries(path, "", false));
  EXPECT_TRUE(engine().charsets().is_lower(0, 0xE0));
  // The 'x' case left a count of 10 behind.
  for (int byte = 0; byte < 256; ++byte) engine().set_byte_count(byte, 0);
}

}  // namespace
}  // namespace tolvu::wrt_test

/*
 * Checks how the engine decides from samples of a file whether it is text, which transform options
 * suit it and which dictionaries fit. A test adds the dictionaries it needs, scans the directory,
 * then calls detect, which writes the content to a file and returns the option bits, or 0 for
 * content not worth transforming. Byte counts, hits and chosen indices are read back from the
 * shared engine afterwards, so they describe the latest detect call. Many inputs open with 2000
 * filler bytes because sampling begins after them.
 */
#include <gtest/gtest.h>

#include "wrt_test_support.h"

namespace tolvu::wrt_test {
namespace {

class TextDetectionTest : public WrtEngineTest {
 protected:
  // The options are set again before every detection, so a second call in one test does not start
  // from the first one's result. The position check requires detect_text to leave the file at
  // offset 0, whatever it decided.
  int32_t detect(const std::string& content) {
    const std::string path = dir_.file("sample.txt");
    write_file(path, content);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    engine().set_options();
    const int32_t result = engine().detect_text(f, 10240, 5);
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
    return result;
  }
  void scan() { engine().scan_dictionaries(dir_.path(), "wrt-*.dic"); }
};

DictionaryContent words_dict(std::vector<std::string> words) {
  DictionaryContent dict;
  dict.words = std::move(words);
  return dict;
}

// Wrapped prose: lines of about 60 characters, lower-case words on both
// sides of most line breaks.
std::string wrapped_prose(size_t size, const std::string& line_prefix = "", size_t line_length = 60) {
  static const char* const kWords[] = {"the", "quick", "brown", "fox",  "jumps", "over", "lazy",
                                       "dog", "and",   "then",  "runs", "away",  "into", "woods"};
  std::string text, line = line_prefix;
  size_t i = 0;
  // Only whole lines are added, so the result can exceed size: with the default length a line ends
  // at 61 to 66 characters plus its newline.
  while (text.size() < size) {
    line += kWords[i++ % 14];
    if (line.size() > line_length) {
      text += line + "\n";
      line = line_prefix;
    } else {
      line += " ";
    }
  }
  return text;
}

TEST_F(TextDetectionTest, SmallFilesAreNotText) {
  scan();
  EXPECT_EQ(detect(wrapped_prose(1500)), 0);
  EXPECT_EQ(detect(std::string(2000, 'a')), 0);
  EXPECT_EQ(detect(""), 0);
}

TEST_F(TextDetectionTest, SampleOffsets) {
  scan();
  // Five samples of 10240 bytes from 2000, 22000, 42000, 62000 and 82000.
  std::string content(2000 + 100000, '.');
  for (int b = 0; b < 5; ++b) {
    for (int i = 0; i < 10240; ++i) content[static_cast<size_t>(2000 + 20000 * b + i)] = static_cast<char>('a' + b);
  }
  detect(content);
  // The reference stays bound to the engine's table, so the checks after the second detect see the
  // new counts.
  const auto& counts = engine().detection().byte_counts;
  for (int b = 0; b < 5; ++b) EXPECT_EQ(counts['a' + b], 10240) << b;
  EXPECT_EQ(counts[static_cast<unsigned char>('.')], 0);

  // One sample of all 30000 bytes after the first 2000.
  std::string shorter(2000, '.');
  shorter += std::string(30000, 'q');
  detect(shorter);
  EXPECT_EQ(counts[static_cast<unsigned char>('q')], 30000);
  EXPECT_EQ(counts[static_cast<unsigned char>('.')], 0);
}

TEST_F(TextDetectionTest, LineBreakCodingWithoutDictionaries) {
  scan();
  const int32_t result = detect(wrapped_prose(60000));
  EXPECT_EQ(result, static_cast<int32_t>(kOptionPureText | kOptionEolCoding | kOptionTryShorterWord));
  EXPECT_EQ(engine().main_dictionary_index(), -1);
  EXPECT_EQ(engine().short_dictionary_index(), -1);

  // Lines that start with one space ask for the line-start rule.
  EXPECT_EQ(detect(wrapped_prose(60000, " ", 40)) & kOptionLineStartSpace, kOptionLineStartSpace);

  // One long line has no line breaks to code: nothing is worth it.
  std::string one_line = wrapped_prose(60000);
  for (char& ch : one_line) {
    if (ch == '\n') ch = ' ';
  }
  EXPECT_EQ(detect(one_line), 0);
}

TEST_F(TextDetectionTest, BinaryIsNotText) {
  scan();
  std::string binary;
  // 7919 is odd, so the low byte takes each of the 256 values once in every 256 steps.
  for (int i = 0; i < 60000; ++i) binary.push_back(static_cast<char>((i * 7919) & 0xFF));
  EXPECT_EQ(detect(binary), 0);
}

TEST_F(TextDetectionTest, Utf8Option) {
  scan();
  EXPECT_EQ(detect(wrapped_prose(60000)) & kOptionUtf8Preprocessing, 0u);
  std::string text = wrapped_prose(60000);
  // Five bytes replace five, so the file keeps its size, and offset 30000, changed below, falls
  // between two of the inserted pairs.
  for (size_t i = 2100; i + 12 < text.size(); i += 997) text.replace(i, 5, "caf\xC3\xA9");
  EXPECT_EQ(detect(text) & kOptionUtf8Preprocessing, kOptionUtf8Preprocessing);
  text[30000] = static_cast<char>(0xE9);  // a high byte outside a C2/C3 pair
  EXPECT_EQ(detect(text) & kOptionUtf8Preprocessing, 0u);
}

TEST_F(TextDetectionTest, EqualMainHitsKeepTheFirst) {
  add_dictionary("wrt-a.dic", words_dict({"alpha"}));
  add_dictionary("wrt-b.dic", words_dict({"bravo"}));
  scan();
  std::string text(2000, '\n');
  for (int i = 0; i < 40; ++i) text += "alpha bravo ";
  detect(text);
  EXPECT_EQ(engine().detection().hits[0], 40);
  EXPECT_EQ(engine().detection().hits[1], 40);
  // The tie at 40 goes to index 0; one more "bravo " below makes it 41 to 40 and moves the choice.
  EXPECT_EQ(engine().main_dictionary_index(), 0);
  EXPECT_EQ(engine().detection().main_stem_length, 1);

  text += "bravo ";
  detect(text);
  EXPECT_EQ(engine().main_dictionary_index(), 1);
}

TEST_F(TextDetectionTest, PreviousShortChoiceGetsABonus) {
  add_dictionary("wrt-short-a.dic", words_dict({"aword"}));
  add_dictionary("wrt-short-b.dic", words_dict({"bword"}));
  scan();
  auto text_with = [](int a, int b) {
    std::string text(2000, '\n');
    for (int i = 0; i < a; ++i) text += "aword ";
    for (int i = 0; i < b; ++i) text += "bword ";
    return text;
  };
  struct Case {
    int previous, a, b, expected;
  };
  const Case cases[] = {
      {1, 14, 10, 1},                                   // b was chosen before: a needs more than 1.5 times its hits
      {1, 16, 10, 0}, {-1, 14, 10, 0}, {0, 11, 15, 0},  // the bonus works for a as well
      {-1, 5, 5, -1},                                   // fewer than 10 hits
  };
  for (const auto& c : cases) {
    // Needed before each case because detect stores its own choice in previous_short, which would
    // otherwise feed the next case. With b as the previous choice its 10 hits weigh 15, so 14 hits
    // for a lose and 16 win; with a as the previous choice its 11 hits weigh 16.5 and beat 15.
    engine().set_previous_short(c.previous);
    detect(text_with(c.a, c.b));
    EXPECT_EQ(engine().short_dictionary_index(), c.expected) << c.previous << " " << c.a << " " << c.b;
    EXPECT_EQ(engine().detection().previous_short, c.expected);
    EXPECT_EQ(engine().main_dictionary_index(), -1);
  }
  EXPECT_EQ(engine().detection().short_stem_length, 0);
  detect(text_with(0, 20));
  EXPECT_EQ(engine().detection().short_stem_length, 1);
}

TEST_F(TextDetectionTest, NoShortChoiceWithoutShortHits) {
  add_dictionary("wrt-main.dic", words_dict({"alpha"}));
  add_dictionary("wrt-short-a.dic", words_dict({"zulu"}));
  scan();
  std::string text(2000, '\n');
  // "beta" is in neither dictionary and "zulu" does not occur, so only the main dictionary gets
  // hits.
  for (int i = 0; i < 40; ++i) text += "alpha beta ";
  const int32_t result = detect(text);
  EXPECT_EQ(engine().main_dictionary_index(), 0);
  EXPECT_EQ(engine().short_dictionary_index(), -1);
  EXPECT_NE(result & kOptionUseDictionary, 0);
}

TEST_F(TextDetectionTest, OverlappingSamplesAreHarmless) {
  scan();
  std::string text;
  while (text.size() < 200000) text += "\r\n \r\n x";
  detect(text);
  SUCCEED();
}

}  // namespace
}  // namespace tolvu::wrt_test

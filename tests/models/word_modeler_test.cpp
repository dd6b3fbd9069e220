#include "models/word_modeler.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "model_test_driver.h"

namespace tolvu {
namespace {

using testing::FreshStream;
using testing::ModelDriver;

uint32_t word_hash(const std::string& word) {
  uint32_t h = 0;
  for (char c : word) h = h * 1052u + static_cast<uint8_t>(c);
  return h;
}

struct Snapshot {
  std::array<uint32_t, 5> words;
  uint32_t letters;
  int32_t last_newline, newline_before;
  std::array<uint32_t, 14> contexts;
};

// The model's state at the first bit after `text`, when the contexts for the
// next byte have just been set.
Snapshot after(const std::string& text, FilterType filter_type = FilterType::none) {
  FreshStream stream(1, filter_type);
  ModelDriver<WordModeler> d(stream);
  d.bytes(text);
  Snapshot s{};
  for (int i = 0; i < 5; ++i) s.words[i] = d.model().word(i);
  s.letters = d.model().letters();
  s.last_newline = d.model().last_newline();
  s.newline_before = d.model().newline_before();
  for (int i = 0; i < 14; ++i) s.contexts[i] = d.model().context(i);
  EXPECT_EQ(d.inputs(), 84);
  return s;
}

TEST(WordModeler, HashesLowerCaseLetters) {
  const Snapshot s = after("ab");
  EXPECT_EQ(s.words[0], 97u * 1052u + 98u);
  EXPECT_EQ(s.letters, 97u * 15952u + 98u);
  EXPECT_EQ(s.contexts[0], (97u * 1052u + 98u) * 271u + 98u);
}

TEST(WordModeler, CapitalsAndLowerCaseGiveTheSameWord) {
  const Snapshot upper = after("say HELLO", FilterType::text);
  const Snapshot lower = after("say hello", FilterType::text);
  EXPECT_EQ(upper.words, lower.words);
  EXPECT_EQ(lower.words[0], word_hash("hello"));
  EXPECT_EQ(upper.letters, lower.letters);
  // The last byte as coded is 'O' against 'o': only the contexts built from
  // h, and the one holding that byte, differ.
  for (int i : {0, 2, 4, 7, 8, 9, 10, 11, 12}) EXPECT_NE(lower.contexts[i], upper.contexts[i]) << i;
  for (int i : {1, 3, 5, 6, 13}) EXPECT_EQ(lower.contexts[i], upper.contexts[i]) << i;
  // One byte later, in WRT text, nothing depends on the case any more.
  EXPECT_EQ(after("say HELLO ", FilterType::text).contexts, after("say hello ", FilterType::text).contexts);
}

TEST(WordModeler, NonWordBytesEndWordsOnce) {
  const uint32_t ab = word_hash("ab"), cd = word_hash("cd");
  for (const std::string text : {"ab cd ", "ab cd, ", "ab cd1", "ab;cd.. 7"}) {
    const Snapshot s = after(text);
    EXPECT_EQ(s.words[0], 0u) << text;
    EXPECT_EQ(s.words[1], cd * 3u) << text;
    EXPECT_EQ(s.words[2], ab * 3u * 5u) << text;
    EXPECT_EQ(s.words[3], 0u) << text;
  }
  const Snapshot five = after("a b c d e f ");
  EXPECT_EQ(five.words[1], word_hash("f") * 3u);
  EXPECT_EQ(five.words[4], word_hash("c") * 3u * 5u * 7u * 11u);
}

TEST(WordModeler, HighBytesAreWordCharacters) {
  const Snapshot s = after("\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(s.words[0], word_hash("\xC3\xA9t\xC3\xA9"));
  EXPECT_EQ(s.letters, ((0xC3u * 15952u + 0xA9u) * 15952u + 't') * 15952u * 15952u + 0xC3u * 15952u + 0xA9u);
}

TEST(WordModeler, LetterMasksCoverTheLastFourAndFiveLetters) {
  // Separators do not enter the letter hash.
  const Snapshot a = after("ab, wxyz");
  const Snapshot b = after("qqqb wx-yz");
  const Snapshot c = after("ac wxyz");
  EXPECT_NE(a.letters, b.letters);
  EXPECT_EQ(a.contexts[5], a.letters & 0xFFFF);
  EXPECT_EQ(a.contexts[6], a.letters & 0xFFFFF);
  EXPECT_EQ(a.contexts[5], b.contexts[5]);  // last four: wxyz
  EXPECT_EQ(a.contexts[6], b.contexts[6]);  // last five: bwxyz
  EXPECT_EQ(a.contexts[5], c.contexts[5]);
  EXPECT_NE(a.contexts[6], c.contexts[6]);  // bwxyz against cwxyz
}

TEST(WordModeler, ColumnAndByteAbove) {
  // Before the first newline: col = pos + 2, above at col - 3.
  const Snapshot first = after("ab");
  EXPECT_EQ(first.last_newline, -2);
  EXPECT_EQ(first.newline_before, -3);
  EXPECT_EQ(first.contexts[13], 4u);
  EXPECT_EQ(first.contexts[10], 256u * 4 + 'b');
  EXPECT_EQ(first.contexts[11], 256u * 'b' + 'b');
  EXPECT_EQ(first.contexts[12], 256u * 4 + 'b');

  const Snapshot newline = after("abc\n");
  EXPECT_EQ(newline.last_newline, 3);
  EXPECT_EQ(newline.newline_before, -2);
  EXPECT_EQ(newline.contexts[13], 1u);

  // Third line, third column: the byte above is the 'f' of "defg".
  const Snapshot third = after("abc\ndefg\nhi");
  EXPECT_EQ(third.last_newline, 8);
  EXPECT_EQ(third.newline_before, 3);
  EXPECT_EQ(third.contexts[13], 3u);
  EXPECT_EQ(third.contexts[10], 256u * 3 + 'f');
  EXPECT_EQ(third.contexts[11], 256u * 'i' + 'f');
  EXPECT_EQ(third.contexts[12], 256u * 3 + 'i');

  EXPECT_EQ(after(std::string(300, 'x')).contexts[13], 255u);
  EXPECT_EQ(after("\n" + std::string(400, 'x')).contexts[13], 255u);
}

TEST(WordModeler, SparseByteContextsOutsideWrtText) {
  const Snapshot s = after("123456");
  EXPECT_EQ(s.contexts[7], '4' + 256u * '3');
  EXPECT_EQ(s.contexts[8], '6' + 256u * '4' + 65536u * '2');
  EXPECT_EQ(s.contexts[9], '5' + 256u * '3' + 65536u * '1');
}

TEST(WordModeler, WordCombinationsInWrtText) {
  const Snapshot s = after("one two three four five si", FilterType::text);
  const uint32_t h = s.words[0] * 271u + 'i';
  EXPECT_EQ(s.contexts[0], h);
  EXPECT_EQ(s.contexts[1], s.words[0]);
  EXPECT_EQ(s.contexts[2], h + s.words[1]);
  EXPECT_EQ(s.contexts[3], s.words[1] * 17u + s.words[0]);
  EXPECT_EQ(s.contexts[4], h + s.words[1] + s.words[2]);
  EXPECT_EQ(s.contexts[7], h + s.words[2]);
  EXPECT_EQ(s.contexts[8], h + s.words[3]);
  EXPECT_EQ(s.contexts[9], h + s.words[4]);
  EXPECT_EQ(s.contexts[10], h + s.words[1] + s.words[3]);
  EXPECT_EQ(s.contexts[11], h + s.words[2] + s.words[3]);

  // The first newline already ends the word combinations: from then on
  // there is a line above.
  const Snapshot one = after("one two\nthree fo", FilterType::text);
  EXPECT_EQ(one.newline_before, -2);
  EXPECT_EQ(one.contexts[10], 256u * 9 + '\n');
  EXPECT_EQ(one.contexts[11], 256u * 'o' + '\n');
  const Snapshot two = after("one\ntwo\nthree fo", FilterType::text);
  EXPECT_EQ(two.contexts[10], 256u * 9 + 'e');
  EXPECT_EQ(two.contexts[11], 256u * 'o' + 'e');
}

}  // namespace
}  // namespace tolvu

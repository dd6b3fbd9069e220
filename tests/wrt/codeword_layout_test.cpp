/*
 * Builds a CodewordLayout from option bits, charset rows and an expected word count, then checks
 * its class sizes, the codewords it writes and its tables of usable and escaped bytes. The
 * round-trip tests pass what write() gives to read_back(), which must return the same value and
 * length. Some tests build the same layout several times, so build() has to replace all that an
 * earlier call left.
 */
#include "wrt/codeword_layout.h"

#include <gtest/gtest.h>

#include "wrt/wrt_options.h"

namespace tolvu {
namespace {

constexpr uint32_t kDictionaryOptions = kTarget3Preset;

// Reads a codeword back with the decoder's rule.
int32_t read_back(const CodewordLayout& layout, const uint8_t* bytes, int* length) {
  const int lead = layout.index_of(bytes[0]);
  *length = 1;
  // Indices below s1 are class 1, and a class 1 byte ends a codeword. With full ranges 0xC0 0x80
  // reads as 64: the lead's index is 64, not below s1, so a second byte is read, and its index 0
  // ends the loop with length 2.
  if (lead < layout.s1) return lead;
  int32_t sum = layout.contribution(lead);
  for (;;) {
    const int index = layout.index_of(bytes[(*length)++]);
    if (index < layout.s1) return sum + index + layout.range_start(*length);
    sum += layout.contribution(index);
  }
}

TEST(CodewordLayout, FullRanges) {
  CharsetRows charsets;
  CodewordLayout layout;
  layout.build(kDictionaryOptions, 0, charsets, 0);
  EXPECT_EQ(layout.s1, 64);
  EXPECT_EQ(layout.s2, 32);
  EXPECT_EQ(layout.s3, 16);
  EXPECT_EQ(layout.s4, 16);
  // Codewords of one to four bytes: 64, then 32 * 64, 16 * 32 * 64 and 16 * 16 * 32 * 64.
  EXPECT_EQ(layout.max_words, 64 + 2048 + 32768 + 524288);
  EXPECT_EQ(layout.max_words, 559168);

  struct Case {
    int32_t word;
    std::vector<uint8_t> bytes;
  };
  // Words count from 1 here while write() takes values from 0. The rows sit at the edges of each
  // length: 64 is the last of one byte, 64 + 2048 = 2112 the last of two, and 2113 the first of
  // three.
  const Case cases[] = {
      {1, {0x80}},
      {64, {0xBF}},
      {65, {0xC0, 0x80}},
      {2112, {0xDF, 0xBF}},
      {2113, {0xE0, 0xC0, 0x80}},
      {2113 + 32768, {0xF0, 0xE0, 0xC0, 0x80}},
      {559168, {0xFF, 0xEF, 0xDF, 0xBF}},
  };
  for (const auto& c : cases) {
    uint8_t out[4];
    const int n = layout.write(c.word - 1, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.word;
  }
}

TEST(CodewordLayout, EveryValueReadsBack) {
  CharsetRows charsets;
  CodewordLayout layout;
  layout.build(kDictionaryOptions, 0, charsets, 0);
  for (int32_t k = 0; k < layout.max_words; ++k) {
    uint8_t out[4];
    const int n = layout.write(k, out);
    int length = 0;
    ASSERT_EQ(read_back(layout, out, &length), k);
    ASSERT_EQ(length, n);
    // The last byte must be class 1, as nothing else tells a reader where the codeword ends.
    EXPECT_EQ(layout.class_of_index(layout.index_of(out[n - 1])), 1);
  }
}

TEST(CodewordLayout, EscapesAndUsableBytes) {
  CharsetRows charsets;
  const uint8_t lower[] = {0xE0, 0xE1};
  const uint8_t upper[] = {0xC0, 0xC1};
  charsets.set_lower(0, lower, 2);
  charsets.set_upper(0, upper, 2);
  CodewordLayout layout;

  layout.build(kDictionaryOptions, 0, charsets, 0);
  EXPECT_FALSE(layout.usable[0xE0]);
  EXPECT_TRUE(layout.usable[0xC0]);  // capitals never reach the codeword stage
  EXPECT_TRUE(layout.escape_table[0xC0]);
  for (const int c : {6, 7, 8, 11, 12, 127}) EXPECT_TRUE(layout.escape_table[c]) << c;
  EXPECT_FALSE(layout.escape_table[static_cast<unsigned char>('a')]);

  layout.build(kDictionaryOptions & ~kOptionCapitalConversion & ~kOptionWordSurroundingModeling, 0, charsets, 0);
  // With both options cleared, the charset's capitals are kept out of the codeword bytes as its
  // small letters are, and 8 needs no escape.
  EXPECT_FALSE(layout.usable[0xC0]);
  EXPECT_FALSE(layout.escape_table[8]);

  // Without the dictionary, only the flag bytes are special.
  layout.build(kOptionPureText | kOptionEolCoding, 0, charsets, 0);
  EXPECT_FALSE(layout.escape_table[0x80]);
  EXPECT_EQ(layout.max_words, 0);

  layout.build(kDictionaryOptions | kOptionCodewordsSymbols | kOptionCodewords0To5 | kOptionCodewords14To31 |
                   kOptionCodewordsUppercase,
               0, charsets, 0);
  // Bytes the added options turn into codeword bytes must be escaped when they occur as plain
  // text. 'A' becomes usable without an escape, since capital conversion is on again.
  for (const int c : {0x23, 0x7E, 0, 5, 14, 31}) EXPECT_TRUE(layout.escape_table[c]) << c;
  EXPECT_TRUE(layout.usable[static_cast<unsigned char>('A')]);
  EXPECT_FALSE(layout.escape_table[static_cast<unsigned char>('A')]);
  EXPECT_FALSE(layout.usable[6]);
}

// When the charset leaves a class with fewer than 4 bytes, the classes are
// sized from the expected word count instead.
TEST(CodewordLayout, SmallClassesFallBack) {
  CharsetRows charsets;
  uint8_t lower[32];
  // These letters take 0xE0 to 0xFF, the very bytes that classes 3 and 4 have in the full layout.
  for (int i = 0; i < 32; ++i) lower[i] = static_cast<uint8_t>(0xE0 + i);
  charsets.set_lower(0, lower, 32);
  CodewordLayout layout;

  // 96 usable bytes (0x80..0xDF): the smallest i with i^3 (96 - 3i) > 1000 is 3.
  layout.build(kDictionaryOptions, 0, charsets, 1000);
  // 2 gives 8 * 90 = 720, too few, and 3 gives 27 * 87 = 2349. Class 1 gets what the others leave,
  // 96 - 9 = 87.
  EXPECT_EQ(layout.s1, 87);
  EXPECT_EQ(layout.s2, 3);
  EXPECT_EQ(layout.s3, 3);
  EXPECT_EQ(layout.s4, 3);
  EXPECT_EQ(layout.max_words, 87 + 261 + 783 + 2349);

  // No i below 24 is large enough: four classes of 24.
  layout.build(kDictionaryOptions, 0, charsets, 1000000000);
  // The expected count is not a promise: max_words comes to 346200 here, far below the billion
  // asked for.
  EXPECT_EQ(layout.s1, 24);
  EXPECT_EQ(layout.s4, 24);
  EXPECT_EQ(layout.max_words, 24 + 576 + 13824 + 331776);

  // 7 shares no factor with 24, so these steps still reach all 24 final bytes.
  for (int32_t k = 0; k < layout.max_words; k += 7) {
    uint8_t out[4];
    const int n = layout.write(k, out);
    int length = 0;
    ASSERT_EQ(read_back(layout, out, &length), k);
    ASSERT_EQ(length, n);
  }
}

}  // namespace
}  // namespace tolvu

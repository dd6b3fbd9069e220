/*
 * Checks the WRT option bits on their way from preset to stream header and back. A target's preset
 * fills the option word, the fixups then clear bits that conflict, and two header bytes carry part
 * of the result. The decoder's side rebuilds the word from those bytes plus the preset, so both
 * ends must start from the same preset.
 */
#include "wrt/wrt_options.h"

#include <gtest/gtest.h>

#include "support/recording_report.h"
#include "wrt/word_transform.h"

namespace tolvu {
namespace {

TEST(WrtOptions, PresetOfTarget3) {
  SilentReport silent;
  WordTransform engine(silent);
  engine.set_preprocessing_target(3);
  // Junk bits set beforehand show that set_options replaces the whole word instead of merging into
  // it.
  engine.set_wrt_options(0x12345);
  engine.set_options();
  EXPECT_EQ(engine.wrt_options(), 0x04EDu);
  EXPECT_EQ(engine.partial_word_bias(), 4);
}

TEST(WrtOptions, FixupsInOrder) {
  struct Case {
    uint32_t before, after;
  };
  // Without pure text, 0x04AD also loses bit 0x04 and gives 0x04A9. N-grams survive only if the
  // dictionary bit is set when their rule runs; of the colliding pair, spaceless words wins.
  const Case cases[] = {
      {0x04ED, 0x04ED},
      {0x04ED & ~kOptionPureText, 0x04A9},  // capital conversion needs pure text
      {kOptionUseNgrams | kOptionPureText, kOptionPureText},
      {kOptionUseNgrams | kOptionUseDictionary, kOptionUseNgrams | kOptionUseDictionary},
      // Record interleaving drops the dictionary, but the n-gram rule ran first.
      {kOptionRecordInterleaving | kOptionUseDictionary | kOptionUseNgrams,
       kOptionRecordInterleaving | kOptionUseNgrams},
      {kOptionWordSurroundingModeling | kOptionSpacelessWords, kOptionSpacelessWords},
  };
  for (const auto& c : cases) {
    uint32_t options = c.before;
    SilentReport silent;
    apply_option_fixups(options, silent);
    EXPECT_EQ(options, c.after) << std::hex << c.before;
  }
}

TEST(WrtOptions, CollisionWarning) {
  uint32_t options = kOptionWordSurroundingModeling | kOptionSpacelessWords;
  test_support::RecordingReport report;
  apply_option_fixups(options, report);
  EXPECT_EQ(report.notes, "warning: kOptionWordSurroundingModeling and kOptionSpacelessWords collision\n");
}

TEST(WrtOptions, HeaderBits) {
  struct Case {
    uint32_t option;
    uint8_t a, b;
  };
  const Case cases[] = {
      {kOptionLineStartSpace, 0x04, 0},
      {kOptionPureText, 0x08, 0},
      {kOptionWordSurroundingModeling, 0x10, 0},
      {kOptionEolCoding, 0x20, 0},
      {kOptionUseDictionary, 0x40, 0},
      {kOptionUseNgrams, 0x80, 0},
      {kOptionUtf8Preprocessing, 0, 0x10},
      {kOptionCapitalConversion, 0, 0x20},
      {kOptionDnaQuarterByte, 0, 0x40},
      {kOptionRecordInterleaving, 0, 0x80},
      {kOptionTryShorterWord, 0, 0},
      {kOptionCodewordsSymbols, 0, 0},
  };
  for (const auto& c : cases) {
    // The target shares byte A with the flags, in its low bits, so 3 is OR-ed into each expected
    // value.
    EXPECT_EQ(header_byte_a(c.option, 3), c.a | 3) << std::hex << c.option;
    EXPECT_EQ(header_byte_b(c.option), c.b) << std::hex << c.option;
  }
  // The preset as the encoder writes it, and back.
  EXPECT_EQ(header_byte_a(0x04ED, 3), 0x7B);
  EXPECT_EQ(header_byte_b(0x04ED), 0x30);
  // 0x7B is 0x08 + 0x10 + 0x20 + 0x40 + target 3.
  EXPECT_EQ(options_from_header(0x04ED, 0x7B, 0x30), 0x04EDu);
  // Bits without a header place come from the preset.
  EXPECT_EQ(options_from_header(0x04ED, 0x2B, 0x00), 0x0460u);
}

}  // namespace
}  // namespace tolvu

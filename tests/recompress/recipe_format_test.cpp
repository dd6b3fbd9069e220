/*
 * Checks that what the recipe writer puts into a byte buffer comes back unchanged through the
 * reader, and that damaged or impossible input is refused. The tests climb from single varints
 * through the head to the corrections that follow it. The head tests start from one valid sample,
 * which they compare whole, give other predictor parameters, or spoil in one respect so that the
 * refusal has a known cause. A reader keeps its place in the buffer, so values must be read in the
 * order they were written.
 */
#include "recompress/recipe_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvu::recompress {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(RecipeFormat, VarintsRoundTripAndRefuseOverlongOnes) {
  Bytes bytes;
  RecipeWriter out(bytes);
  // The values sit on both sides of the length borders: 127 is the last to fit one byte and 128
  // the first to need two, as 16383 and 16384 are for two and three.
  const std::vector<uint64_t> values = {0, 1, 127, 128, 300, 16383, 16384, uint64_t{1} << 35, UINT64_MAX};
  for (const uint64_t value : values) out.varint(value);
  // Seven bits a byte, lowest first, the top bit set while more follow: 128 is 80 01, and 300 is
  // AC 02, of which the sixth byte shows only the AC.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), (Bytes{0x00, 0x01, 0x7F, 0x80, 0x01, 0xAC}));
  RecipeReader in(bytes);
  for (const uint64_t value : values) EXPECT_EQ(in.varint(), value);
  EXPECT_TRUE(in.at_end());
  EXPECT_FALSE(in.failed());

  // Ten bytes of seven bits are enough for 64 bits, so an eleventh continuation byte can't belong
  // to a valid value. The cut one below fails for another reason: the data ends while its top bit
  // still promises more.
  const Bytes endless(11, 0x80);
  RecipeReader overlong(endless);
  overlong.varint();
  EXPECT_TRUE(overlong.failed());
  const Bytes cut = {0x80, 0x80};
  RecipeReader short_one(cut);
  short_one.varint();
  EXPECT_TRUE(short_one.failed());
}

// The bad-head cases pick blocks by index, so the order here matters: 0 is stored, 1 has a
// written-out header, 3 is the final one.
RecipeHead sample_head() {
  RecipeHead head;
  head.params = level_params(9);
  head.params.hash_bits = 16;
  head.params.window_bits = 12;
  Block stored;
  stored.padding = 5;
  stored.stored_length = 65535;
  Block dynamic;
  dynamic.type = BlockType::dynamic;
  dynamic.header = {0x12, 0x34, 0x05};
  // Two full bytes and the low three bits of the last, 16 + 3; 0x05 fits in those three.
  dynamic.header_bits = 19;
  dynamic.token_count = 1000;
  Block predicted;
  predicted.type = BlockType::dynamic;
  predicted.header_predicted = true;
  predicted.token_count = 3;
  Block fixed;
  fixed.final = true;
  fixed.type = BlockType::fixed;
  fixed.token_count = 7;
  head.blocks = {stored, dynamic, predicted, fixed};
  head.end_padding = 0x3F;
  head.corrections = 2;
  return head;
}

TEST(RecipeFormat, HeadRoundTrips) {
  const RecipeHead head = sample_head();
  Bytes bytes;
  RecipeWriter out(bytes);
  write_head(out, head);
  RecipeReader in(bytes);
  RecipeHead back;
  ASSERT_TRUE(read_head(in, back));
  // The head holds only the number of corrections: it says 2, none are written after it, and the
  // reader is still at the end.
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(back.params, head.params);
  ASSERT_EQ(back.blocks.size(), head.blocks.size());
  for (size_t i = 0; i < head.blocks.size(); ++i) {
    const Block& a = head.blocks[i];
    const Block& b = back.blocks[i];
    EXPECT_EQ(a.final, b.final);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.padding, b.padding);
    EXPECT_EQ(a.stored_length, b.stored_length);
    EXPECT_EQ(a.header, b.header);
    EXPECT_EQ(a.header_predicted, b.header_predicted);
    EXPECT_EQ(a.token_count, b.token_count);
  }
  EXPECT_EQ(back.end_padding, head.end_padding);
  EXPECT_EQ(back.corrections, head.corrections);
}

// Whatever a trial may choose is read back.
TEST(RecipeFormat, EveryTrialChoiceIsRead) {
  std::vector<PredictorParams> chosen;
  for (const ParseMode mode : {ParseMode::literals, ParseMode::rle}) {
    PredictorParams params;
    params.mode = mode;
    params.window_bits = 9;
    chosen.push_back(params);
  }
  for (int level = 1; level <= 9; ++level) {
    for (uint8_t bits = 8; bits <= 16; ++bits) {
      PredictorParams params = level_params(level);
      params.hash_bits = bits;
      // Runs through every window size from 9 to 15 as the hash bits grow: 8 gives 10, 13 gives
      // 15, 14 wraps round to 9.
      params.window_bits = static_cast<uint8_t>(9 + bits % 7);
      chosen.push_back(params);
      // Only lazy parsing may be filtered; fast_filtered below expects a refusal for the fast
      // mode.
      params.filtered = params.mode == ParseMode::lazy;
      chosen.push_back(params);
    }
  }
  for (const PredictorParams& params : chosen) {
    RecipeHead head = sample_head();
    head.params = params;
    Bytes bytes;
    RecipeWriter out(bytes);
    write_head(out, head);
    RecipeReader in(bytes);
    RecipeHead back;
    ASSERT_TRUE(read_head(in, back));
    EXPECT_EQ(back.params, params);
  }
}

struct BadHead {
  const char* name;
  // A plain function pointer, so the lambdas in the table can't capture anything.
  void (*spoil)(RecipeHead&);
};

class RecipeFormatBadHead : public ::testing::TestWithParam<BadHead> {};

TEST_P(RecipeFormatBadHead, IsRefused) {
  RecipeHead head = sample_head();
  GetParam().spoil(head);
  Bytes bytes;
  RecipeWriter out(bytes);
  write_head(out, head);
  RecipeReader in(bytes);
  RecipeHead back;
  EXPECT_FALSE(read_head(in, back));
}

// Several cases lie one step past a limit: a match is at least 3 long, a dynamic header's three
// counts alone take 5 + 5 + 4 = 14 bits, a stored length has 16 bits, and padding up to a byte
// boundary is at most 7 bits, which 0x80 exceeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecipeFormatBadHead,
    ::testing::Values(
        BadHead{"chain_too_long", [](RecipeHead& h) { h.params.chain = 4097; }},
        BadHead{"nice_too_short", [](RecipeHead& h) { h.params.nice = 2; }},
        BadHead{"hash_too_small", [](RecipeHead& h) { h.params.hash_bits = 7; }},
        BadHead{"window_too_large", [](RecipeHead& h) { h.params.window_bits = 16; }},
        BadHead{"final_not_last", [](RecipeHead& h) { h.blocks[1].final = true; }},
        BadHead{"no_final_block", [](RecipeHead& h) { h.blocks[3].final = false; }},
        BadHead{"no_blocks", [](RecipeHead& h) { h.blocks.clear(); }},
        BadHead{"header_too_short", [](RecipeHead& h) { h.blocks[1].header_bits = 13; }},
        BadHead{"stored_too_long", [](RecipeHead& h) { h.blocks[0].stored_length = 65536; }},
        BadHead{"padding_too_wide", [](RecipeHead& h) { h.end_padding = 0x80; }},
        // Parameters no trial picks: none of the levels' rows, or
        // fields a mode does not use set otherwise.
        BadHead{"chain_of_no_level", [](RecipeHead& h) { h.params.chain = 4095; }},
        BadHead{"level_6_with_chain_4096", [](RecipeHead& h) { h.params = level_params(6), h.params.chain = 4096; }},
        BadHead{"fast_with_a_lazy_row", [](RecipeHead& h) { h.params.mode = ParseMode::fast; }},
        BadHead{"fast_filtered", [](RecipeHead& h) { h.params = level_params(1), h.params.filtered = true; }},
        BadHead{"literals_with_a_chain", [](RecipeHead& h) { h.params.mode = ParseMode::literals; }},
        BadHead{"rle_with_other_hash_bits",
                [](RecipeHead& h) {
                  // Starts from the defaults, as the accepted rle parameters above do, so that
                  // nothing left of level 9's row causes the refusal in place of the hash bits.
                  h.params = PredictorParams{};
                  h.params.mode = ParseMode::rle;
                  h.params.hash_bits = 9;
                }}),
    [](const ::testing::TestParamInfo<BadHead>& info) { return std::string(info.param.name); });

TEST(RecipeFormat, CorrectionsRoundTrip) {
  const std::vector<Correction> corrections = {{0, CorrectionKind::literal, 0, 0},
                                               {5, CorrectionKind::ranked_match, 258, 3},
                                               {300, CorrectionKind::explicit_match, 3, 32768},
                                               {1, CorrectionKind::predicted_distance, 17, 0}};
  Bytes bytes;
  RecipeWriter out(bytes);
  for (const Correction& correction : corrections) write_correction(out, correction);
  RecipeReader in(bytes);
  for (const Correction& expected : corrections) {
    Correction got;
    // write_correction writes the run along with the rest, but it is read by a call of its own,
    // which must come before read_correction.
    EXPECT_EQ(read_run(in), expected.run);
    ASSERT_TRUE(read_correction(in, got));
    EXPECT_EQ(got.kind, expected.kind);
    EXPECT_EQ(got.length, expected.length);
    EXPECT_EQ(got.value, expected.value);
  }
  EXPECT_TRUE(in.at_end());
  // No run comes first here, since read_correction begins at the kind.
  const Bytes unknown_kind = {4};
  RecipeReader bad(unknown_kind);
  Correction got;
  EXPECT_FALSE(read_correction(bad, got));
}

}  // namespace
}  // namespace tolvu::recompress

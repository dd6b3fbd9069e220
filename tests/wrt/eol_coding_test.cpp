/*
 * Checks the coding of line breaks that may stand in place of spaces. eol_context turns the two
 * neighbouring characters and a length into a context, EolModel keeps a space count and a break
 * count for each context, and the range coder codes decisions against those counts. Encoder and
 * decoder each work on a model of their own; both must start out equal and see the same decisions
 * in the same order. A stream that runs out shows in a flag passed by reference and in messages to
 * the report.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "support/recording_report.h"
#include "wrt/eol_model.h"
#include "wrt/eol_range_coder.h"

namespace tolvu {
namespace {

// The result is -1, no context, for a capital on either side, a space after, or a semicolon or CR
// before. A full stop with length 80 and an apostrophe with length 500 share context 1437.
TEST(EolContext, Formula) {
  // a, b, comma, LF, c, d: prev ',' (0x7B), next 'c', L = 4.
  EXPECT_EQ(eol_context(',', 'c', 4), 152);
  EXPECT_EQ(eol_context('a', 'a', 0), 87);
  EXPECT_EQ(eol_context('.', 'z', 80), 1437);
  EXPECT_EQ(eol_context('\'', 'z', 500), 1437);
  EXPECT_EQ(eol_context('z', 'q', 12), 2 * 80 + 12 * 5 + 87);
  EXPECT_EQ(eol_context('A', 'a', 4), -1);
  EXPECT_EQ(eol_context('a', 'A', 4), -1);
  EXPECT_EQ(eol_context('a', ' ', 4), -1);
  EXPECT_EQ(eol_context(';', 'a', 4), -1);
  EXPECT_EQ(eol_context('\r', 'a', 4), -1);
}

// Each update adds 4: 1 + 4 * 8191 = 32765. The next makes 32769, and both counts are halved
// rounding up: (32769 + 1) / 2 = 16385, while the other count stays at 1 instead of dropping to 0.
TEST(EolModel, CountsGrowAndHalve) {
  EolModel model;
  EXPECT_EQ(model.n_space[500], 1);
  EXPECT_EQ(model.n_break[500], 1);
  for (int i = 0; i < 8191; ++i) model.update(500, 0);
  EXPECT_EQ(model.n_space[500], 32765);
  model.update(500, 0);  // 32769 + 1 > 0x7FFF
  EXPECT_EQ(model.n_space[500], 16385);
  EXPECT_EQ(model.n_break[500], 1);
  model.update(501, 1);
  EXPECT_EQ(model.n_break[501], 5);
  model.reset();
  EXPECT_EQ(model.n_space[500], 1);
}

struct Decision {
  int context;  // -1: the line-break form
  int bit;
};

// Unsigned arithmetic wraps, so a seed gives the same list each time. Contexts run from 87 to 126,
// and about context % 16 in 16 of the bits are 1, so context 96 gets none. From n = 4 on, the list
// has n + 1 entries.
std::vector<Decision> random_decisions(int n, uint32_t seed) {
  std::vector<Decision> decisions;
  uint32_t x = seed;
  for (int i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    const int context = 87 + static_cast<int>((x >> 8) % 40);
    // Skewed so that counts get large and halve.
    const int bit = static_cast<int>((x >> 20) % 16) < context % 16 ? 1 : 0;
    decisions.push_back({context, bit});
    if (i == 3) decisions.push_back({-1, 2});
  }
  return decisions;
}

TEST(EolRangeCoder, DecisionsReadBack) {
  for (const int n : {1, 3, 100, 20000}) {
    const auto decisions = random_decisions(n, static_cast<uint32_t>(n));
    EolModel encoder_model, decoder_model;
    EolRangeEncoder encoder;
    encoder.start();
    for (const auto& d : decisions) {
      if (d.context < 0) {
        encoder.encode_line_break_form(d.bit);
      } else {
        encoder.encode_decision(encoder_model, d.context, d.bit);
      }
    }
    // A line-break form counts as a decision too: n = 100 gives 101.
    EXPECT_EQ(encoder.decision_count(), static_cast<int32_t>(decisions.size()));
    std::vector<uint8_t> stream = encoder.finish();
    ASSERT_GE(stream.size(), 5u);
    // The first byte never matters.
    stream[0] ^= 0xFF;

    bool corrupted = false;
    SilentReport silent;
    EolRangeDecoder decoder(corrupted, silent);
    decoder.start(stream.data(), static_cast<int32_t>(stream.size()));
    for (const auto& d : decisions) {
      if (d.context < 0) {
        ASSERT_EQ(decoder.decode_line_break_form(), d.bit);
      } else {
        ASSERT_EQ(decoder.decode_decision(decoder_model, d.context), d.bit);
      }
    }
    EXPECT_FALSE(corrupted) << n;
    EXPECT_EQ(std::vector<int32_t>(encoder_model.n_space, encoder_model.n_space + kEolContextCount),
              std::vector<int32_t>(decoder_model.n_space, decoder_model.n_space + kEolContextCount));
  }
}

TEST(EolRangeCoder, BothLineBreakForms) {
  for (const int form : {1, 2}) {
    EolModel model;
    EolRangeEncoder encoder;
    encoder.start();
    encoder.encode_decision(model, 152, 1);
    encoder.encode_line_break_form(form);
    const std::vector<uint8_t> stream = encoder.finish();
    bool corrupted = false;
    SilentReport silent;
    EolRangeDecoder decoder(corrupted, silent);
    EolModel decoder_model;
    decoder.start(stream.data(), static_cast<int32_t>(stream.size()));
    EXPECT_EQ(decoder.decode_decision(decoder_model, 152), 1);
    EXPECT_EQ(decoder.decode_line_break_form(), form);
    EXPECT_FALSE(corrupted);
  }
}

TEST(EolRangeCoder, ShortSideStreamIsReported) {
  const auto decisions = random_decisions(2000, 7);
  EolModel model;
  EolRangeEncoder encoder;
  encoder.start();
  for (const auto& d : decisions) {
    if (d.context >= 0) encoder.encode_decision(model, d.context, d.bit);
  }
  std::vector<uint8_t> stream = encoder.finish();
  stream.resize(stream.size() / 2);
  bool corrupted = false;
  test_support::RecordingReport report;
  EolRangeDecoder decoder(corrupted, report);
  EolModel decoder_model;
  decoder.start(stream.data(), static_cast<int32_t>(stream.size()));
  for (const auto& d : decisions) {
    if (d.context >= 0) decoder.decode_decision(decoder_model, d.context);
  }
  // The exchange also empties the notes, so the size check below counts only the messages of the
  // restart.
  const std::string printed = std::exchange(report.notes, std::string());
  EXPECT_TRUE(corrupted);
  EXPECT_EQ(printed.substr(0, 32), "File is corrupted! (RangeCoder)\n");

  // Nothing at all to read: five messages for the five start bytes.
  corrupted = false;
  // The decoder holds a reference to the flag, which therefore had to be reset by hand to show a
  // new failure. Each message has 32 characters, so five make 160.
  decoder.start(stream.data(), 0);
  EXPECT_EQ(report.notes.size(), 5u * 32u);
  EXPECT_TRUE(corrupted);
}

}  // namespace
}  // namespace tolvu

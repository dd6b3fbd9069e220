/*
 * Codes known bits through a bit predictor and checks the coding state that results: the byte in
 * progress, the bit index, the history ring and the packed recent bytes. The fixture's tests push
 * bits through next() and then read that state from the stream they share with the predictor. The
 * remaining tests run no predictor; they compute two hash formulas over byte values and compare
 * them with combine_hash.
 */
#include "models/bit_predictor.h"

#include <gtest/gtest.h>

#include "coder/coding_state.h"
#include "components/fixed_point.h"

namespace tolvu {
namespace {

// A fresh stream and predictor per test, at the smallest level.
class BitPredictorState : public ::testing::Test {
 protected:
  // predictor_ is already constructed here, so these settings are in place before the first
  // next(), not before its constructor.
  void SetUp() override {
    stream_.settings.level = 1;
    stream_.coding.resize_history(0x80000 << 1);
    stream_.report = &silent_;
  }

  int code_bit(int y) {
    const int pr = predictor_.next(y);
    EXPECT_GE(pr, 0);
    EXPECT_LE(pr, 4095);
    return pr;
  }
  void code_byte(int c) {
    for (int i = 7; i >= 0; --i) code_bit((c >> i) & 1);
  }

  SilentReport silent_;
  StreamContext stream_;
  // Refers into stream_, so stream_ must stay declared before it and before predictor_.
  CodingState& coding_ = stream_.coding;
  BitPredictor predictor_{stream_};
};

TEST_F(BitPredictorState, AfterTheFirstBit) {
  code_bit(1);
  // The byte in progress starts at 1 and bits shift in below it, so a single 1 bit gives binary
  // 11.
  EXPECT_EQ(coding_.partial_byte, 3);
  EXPECT_EQ(coding_.bit_index, 1);
  EXPECT_EQ(coding_.history_position, 0);
}

TEST_F(BitPredictorState, AfterAWholeByte) {
  code_byte(0x41);
  EXPECT_EQ(coding_.partial_byte, 1);
  EXPECT_EQ(coding_.bit_index, 0);
  EXPECT_EQ(coding_.history_position, 1);
  EXPECT_EQ(coding_.recent_bytes, 0x41u);
  EXPECT_EQ(coding_.history[0], 0x41);
  EXPECT_EQ(coding_.back(1), 0x41);
  EXPECT_EQ(coding_.c1(), 0x41);
}

TEST_F(BitPredictorState, RecentBytesKeepTheLastFour) {
  for (int c : {0x01, 0x02, 0x03, 0x04}) code_byte(c);
  EXPECT_EQ(coding_.recent_bytes, 0x01020304u);
  code_byte(0x05);
  EXPECT_EQ(coding_.recent_bytes, 0x02030405u);
  EXPECT_EQ(coding_.c1(), 0x05);
  EXPECT_EQ(coding_.c2(), 0x04);
  EXPECT_EQ(coding_.c3(), 0x03);
}

TEST_F(BitPredictorState, HistoryWrapsAroundAndStillAgreesWithRecentBytes) {
  // Forty-one bytes go round the 16 entries more than twice while history_position keeps counting;
  // byte 40 lands in slot 40 & 15 = 8.
  coding_.resize_history(16);
  for (int i = 0; i < 41; ++i) {
    code_byte((i * 37 + 11) & 0xFF);
    for (int k = 1; k <= 3; ++k) {
      if (k > i + 1) break;
      ASSERT_EQ(coding_.back(k), (coding_.recent_bytes >> (8 * (k - 1))) & 0xFF) << "byte " << i << " back " << k;
    }
  }
  EXPECT_EQ(coding_.history_position, 41);
  EXPECT_EQ(coding_.history[40 & 15], (40 * 37 + 11) & 0xFF);
}

// The final refiners' contexts for two and three bytes are written out in the
// bit predictor as hash formulas; they are combine_hash in its low 16 bits.
TEST(BitPredictorContexts, StageThreeHashIsCombineHashOfTwoBytes) {
  EXPECT_EQ(static_cast<uint32_t>(-230011545), 0xF24A4D67u);
  for (uint32_t c1 = 0; c1 < 256; ++c1) {
    for (uint32_t c2 = 0; c2 < 256; ++c2) {
      const uint32_t h = c1 * 200002979u + c2 * 30005491u - 230011545u;
      if (c1 == 0 && c2 == 0) {
        ASSERT_EQ(h, 0xF24A4D67u);
      }
      const uint32_t context = ((h ^ (h >> 9) ^ (c1 >> 2) ^ (c2 >> 3)) & 0xFFFF) ^ 0xFFFF;
      ASSERT_EQ(context, combine_hash(c1, c2) & 0xFFFF) << c1 << "," << c2;
    }
  }
}

TEST(BitPredictorContexts, StageFourHashIsCombineHashOfThreeBytes) {
  // Steps of 3 and 5 still reach both 0 and 255, and cut 16.7 million triples to 86 * 52 * 256 =
  // 1,144,832.
  for (uint32_t c1 = 0; c1 < 256; c1 += 3) {
    for (uint32_t c2 = 0; c2 < 256; c2 += 5) {
      for (uint32_t c3 = 0; c3 < 256; ++c3) {
        const uint32_t h = c1 * 200002979u + c2 * 30005491u + c3 * 50004239u - 180007306u;
        const uint32_t context = (h ^ (h >> 9) ^ (c1 >> 2) ^ (c2 >> 3) ^ (c3 >> 4)) & 0xFFFF;
        ASSERT_EQ(context, combine_hash(c1, c2, c3) & 0xFFFF) << c1 << "," << c2 << "," << c3;
      }
    }
  }
}

}  // namespace
}  // namespace tolvu

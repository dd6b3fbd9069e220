#include "models/jpeg_coefficient_predictor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "coder/coding_state.h"
#include "models/jpeg_slot_table.h"

namespace tolvu {
namespace {

// --- Slot table ----------------------------------------------------------------

constexpr uint32_t kSlots = 65536;

// Contexts that share the bucket of slots 8..15 of a 65536-slot table and
// have distinct checksums: 8192k + 1 differ only in bits the index drops.
uint32_t same_bucket(int k) { return 8192u * static_cast<uint32_t>(k) + 1u; }
constexpr uint32_t kBucket = 8;

uint32_t checksum(uint32_t h) { return (h ^ (h >> 16)) & 0xFFFF; }
uint32_t checksum_of(const uint8_t* slot) { return static_cast<uint32_t>(slot[0] | (slot[1] << 8)); }
uint8_t* bucket_slot(JpegSlotTable& t, int i) { return t.slot(kBucket + static_cast<uint32_t>(i)); }

TEST(JpegSlotTable, ClaimsAnEmptySlotAndReturnsByteTwoOfTheFront) {
  JpegSlotTable t(kSlots);
  const uint32_t h = 0x12345678;
  uint8_t* ref = t.lookup(h);
  const uint32_t bucket = (h * 8) & (kSlots - 1);
  EXPECT_EQ(ref, t.slot(bucket) + 2);
  EXPECT_EQ(checksum_of(t.slot(bucket)), checksum(h));
  // Without a learned bit the front slot is claimed again by the next context.
  const uint32_t other = h + (kSlots / 8) * 4;
  EXPECT_EQ(t.lookup(other), ref);
  EXPECT_EQ(checksum_of(t.slot(bucket)), checksum(other));
}

// Fills bucket 0 with contexts 0..7, most recent first, each with a priority.
void fill_bucket(JpegSlotTable& t) {
  for (int k = 0; k < 8; ++k) *t.lookup(same_bucket(k)) = static_cast<uint8_t>(10 + k);
}

TEST(JpegSlotTable, FoundSlotMovesToTheFront) {
  JpegSlotTable t(kSlots);
  fill_bucket(t);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(checksum_of(bucket_slot(t, i)), checksum(same_bucket(7 - i))) << i;
  bucket_slot(t, 4)[5] = 99;                // a state inside context 3's slot
  uint8_t* ref = t.lookup(same_bucket(3));  // now at slot 4
  EXPECT_EQ(ref, bucket_slot(t, 0) + 2);
  EXPECT_EQ(ref[0], 13);
  EXPECT_EQ(bucket_slot(t, 0)[5], 99);
  const int order[] = {3, 7, 6, 5, 4, 2, 1, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(checksum_of(bucket_slot(t, i)), checksum(same_bucket(order[i]))) << i;
  EXPECT_EQ(t.lookup(same_bucket(3)), ref);  // at the front: nothing moves
  for (int i = 0; i < 8; ++i) EXPECT_EQ(checksum_of(bucket_slot(t, i)), checksum(same_bucket(order[i]))) << i;
}

TEST(JpegSlotTable, FullBucketReplacesTheLowerPriorityOfTheLastTwo) {
  struct Case {
    uint8_t priority6, priority7;
    int victim;
  };
  for (const Case& c : {Case{3, 5, 6}, Case{5, 5, 7}, Case{5, 3, 7}}) {
    JpegSlotTable t(kSlots);
    fill_bucket(t);
    bucket_slot(t, 6)[2] = c.priority6;
    bucket_slot(t, 7)[2] = c.priority7;
    uint32_t before[8];
    for (int i = 0; i < 8; ++i) before[i] = checksum_of(bucket_slot(t, i));
    uint8_t* ref = t.lookup(same_bucket(8));
    EXPECT_EQ(ref, bucket_slot(t, 0) + 2);
    EXPECT_EQ(checksum_of(bucket_slot(t, 0)), checksum(same_bucket(8)));
    for (int j = 2; j < 9; ++j) EXPECT_EQ(bucket_slot(t, 0)[j], 0) << j;
    for (int i = 1; i <= c.victim; ++i) EXPECT_EQ(checksum_of(bucket_slot(t, i)), before[i - 1]);
    for (int i = c.victim + 1; i < 8; ++i) EXPECT_EQ(checksum_of(bucket_slot(t, i)), before[i]);
  }
}

// --- Prediction step -------------------------------------------------------------

class JpegCoefficientPredictorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    decoder_.mcu_coefs = 64;
    decoder_.mcus_per_row = 2;
  }

  // One step with the given code bits read so far; returns the input added.
  int step(uint32_t code_bits, int length, int coded_bit) {
    decoder_.code_bits = code_bits;
    decoder_.code_length = length;
    NeuralMixer out(8, 1, 1, 0);
    predictor_.predict(decoder_, coded_bit, out);
    EXPECT_EQ(out.input_count(), 1);
    return out.input(0);
  }

  JpegDecoderState decoder_;
  StreamContext stream_;  // level 0: the smallest tables
  JpegCoefficientPredictor predictor_{stream_};
};

TEST_F(JpegCoefficientPredictorTest, FirstStepLooksUpAllContextsAndAddsOneNeutralInput) {
  EXPECT_EQ(predictor_.bit_phase(), 2);
  EXPECT_EQ(step(0, 0, 0), 0);  // zero weights give 2047, refiners start at logistic
  EXPECT_EQ(predictor_.bit_phase(), 0);
  for (int i = 0; i < JpegCoefficientPredictor::kContexts; ++i) {
    EXPECT_NE(predictor_.state_ref(i), nullptr);
    for (int j = 0; j < i; ++j) EXPECT_NE(predictor_.context_value(i), predictor_.context_value(j));
  }
  // Contexts 18 and 19: the column and row of zigzag position 0 of component 0.
  EXPECT_EQ(predictor_.context_value(17), combine_hash(18, 1, 0, 0));
  EXPECT_EQ(predictor_.context_value(18), combine_hash(19, 1, 0, 0));
}

TEST_F(JpegCoefficientPredictorTest, ZigzagColumnAndRowOfPositionTwo) {
  decoder_.coef_index = 2;
  step(0, 0, 0);
  EXPECT_EQ(predictor_.context_value(17), combine_hash(18, 1, 0, 0));  // column 0
  EXPECT_EQ(predictor_.context_value(18), combine_hash(19, 1, 1, 0));  // row 1
  decoder_.coef_index = 9;                                             // column 0, row 3
  step(0, 0, 0);
  EXPECT_EQ(predictor_.context_value(18), combine_hash(19, 1, 3, 0));
}

TEST_F(JpegCoefficientPredictorTest, SevenBitCodeRenewsContextsAtLengthsZeroThreeSix) {
  step(0, 0, 0);
  // Code bits 1 0 1 1 0 0 1, one per step; lengths 1..6 are seen before the
  // last bit completes the code.
  const int bits[] = {1, 0, 1, 1, 0, 0};
  uint32_t code = 0;
  for (int n = 0; n < 6; ++n) {
    code = 2 * code + static_cast<uint32_t>(bits[n]);
    const uint8_t* before = predictor_.state_ref(0);
    step(code, n + 1, bits[n]);
    const int phase = (n + 1) % 3;
    EXPECT_EQ(predictor_.bit_phase(), phase) << "length " << n + 1;
    if (phase == 1) {
      EXPECT_EQ(predictor_.state_ref(0) - before, 1 + 3 * bits[n]) << "length " << n + 1;
    } else if (phase == 2) {
      EXPECT_EQ(predictor_.state_ref(0) - before, 1 + bits[n]) << "length " << n + 1;
    }
  }
  step(0, 0, 1);  // the next code starts: renewed again
  EXPECT_EQ(predictor_.bit_phase(), 0);
}

TEST_F(JpegCoefficientPredictorTest, StatesLearnOneStepLate) {
  step(0, 0, 0);
  const uint8_t* first = predictor_.state_ref(0);
  EXPECT_EQ(*first, 0);
  step(1, 1, 1);  // the bit 1 is learned into the state used for it
  EXPECT_EQ(*first, next_state(0, 1));
  EXPECT_EQ(predictor_.state_ref(0), first + 4);  // second bit after a 1
}

}  // namespace
}  // namespace tolvu

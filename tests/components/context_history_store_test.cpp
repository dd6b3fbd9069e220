#include "components/context_history_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "components/fixed_point.h"
#include "components/neural_mixer.h"

namespace tolvu {
namespace {

constexpr uint32_t kBuckets = 1024;

// The hash that set_context stores for value x as context number i.
uint32_t context_hash(uint32_t x, uint32_t i) {
  uint32_t h = x * 987654323u + i;
  h = (h << 16) | (h >> 16);
  return h * 123456791u + i;
}

uint16_t checksum(const uint8_t* bucket, int j) {
  uint16_t c;
  std::memcpy(&c, bucket + 2 * j, 2);
  return c;
}

void set_checksum(uint8_t* bucket, int j, uint16_t c) { std::memcpy(bucket + 2 * j, &c, 2); }

// Drives a store as the model set does: contexts at bit 0 of each byte,
// mix_into on every bit with the state a bit predictor publishes, and the
// inputs of each bit kept for inspection.
class StoreDriver {
 public:
  LaggedRandom random;
  explicit StoreDriver(int contexts)
      : contexts_(contexts), store(size_t{kBuckets} * 64, contexts), mixer(6 * contexts, 1, 1, 0) {}

  // Codes one byte under the given context values; known[b] and inputs[b]
  // are what mix_into returned and added at bit b.
  void code_byte(const std::vector<uint32_t>& values, int byte) {
    for (int b = 0; b < 8; ++b) {
      if (b == 0) {
        for (uint32_t v : values) store.set_context(v);
      }
      mixer.learn(0);  // nothing is selected: only clears the inputs
      known[b] = store.mix_into(mixer, random, coded_bit, b, partial, c1);
      inputs[b].assign(static_cast<size_t>(6 * contexts_), 0);
      for (int i = 0; i < mixer.input_count(); ++i) inputs[b][static_cast<size_t>(i)] = mixer.input(i);
      after_bit(b);
      coded_bit = (byte >> (7 - b)) & 1;
      partial = partial * 2 + coded_bit;
      if (partial >= 256) {
        c1 = partial - 256;
        partial = 1;
      }
    }
  }

  // The slot with the checksum of hash h in the bucket for partial byte p.
  uint8_t* find_existing(uint32_t h, int p) {
    uint8_t* bucket = store.table().bucket((h + static_cast<uint32_t>(p)) & (kBuckets - 1));
    for (int j = 0; j < 7; ++j) {
      if (checksum(bucket, j) == static_cast<uint16_t>(h >> 16)) return bucket + 15 + 7 * j;
    }
    return nullptr;
  }

  std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> bytes(kBuckets * 64);
    for (uint32_t i = 0; i < kBuckets; ++i) std::memcpy(&bytes[i * 64], store.table().bucket(i), 64);
    return bytes;
  }

  virtual void after_bit(int) {}
  virtual ~StoreDriver() = default;

  int contexts_;
  ContextHistoryStore store;
  NeuralMixer mixer;
  int coded_bit = 0, partial = 1, c1 = 0;
  int known[8] = {};
  std::vector<int> inputs[8];
};

// A value whose hash as context i has a non-zero checksum and whose bit-0
// bucket is not bucket 0 nor among `avoid`.
uint32_t pick_value(uint32_t start, uint32_t i, std::vector<uint32_t> avoid = {}) {
  for (uint32_t x = start;; ++x) {
    const uint32_t h = context_hash(x, i);
    const uint32_t bucket = (h + 1) & (kBuckets - 1);
    bool clash = bucket == 0 || (h >> 16) == 0;
    for (uint32_t a : avoid) clash = clash || bucket == a;
    if (!clash) return x;
  }
}

TEST(ContextHistoryStore, FirstCallLearnsIntoSlotZeroOfBucketZeroOncePerContext) {
  for (int y = 0; y < 2; ++y) {
    StoreDriver d(2);
    const uint32_t a = pick_value(100, 0);
    const uint32_t b = pick_value(200, 1, {(context_hash(a, 0) + 1) & (kBuckets - 1)});
    d.coded_bit = y;
    d.c1 = 0x33;
    d.store.set_context(a);
    d.store.set_context(b);
    d.store.mix_into(d.mixer, d.random, y, 0, 1, d.c1);
    const uint8_t* slot0 = d.store.table().bucket(0) + 15;
    EXPECT_EQ(slot0[0], next_state(next_state(0, y), y)) << "bit " << y;  // learned twice
    // Both contexts' run information starts there too: 0 -> 2, then the same
    // byte again -> 4.
    EXPECT_EQ(slot0[3], 4);
    EXPECT_EQ(slot0[4], 0x33);
    // Each context then found a real slot: slot 1 of a fresh bucket (slot 0
    // is the protected most recent one), recency 0xF1.
    for (uint32_t i = 0; i < 2; ++i) {
      const uint32_t h = context_hash(i == 0 ? a : b, i);
      const uint8_t* bucket = d.store.table().bucket((h + 1) & (kBuckets - 1));
      EXPECT_EQ(checksum(bucket, 1), static_cast<uint16_t>(h >> 16));
      EXPECT_EQ(bucket[14], 0xF1);
    }
  }
}

void expect_state_zero_inputs(const std::vector<int>& in, int context) {
  const size_t k = static_cast<size_t>(6 * context);
  EXPECT_EQ(in[k + 3], 0);          // st * (z - o)
  EXPECT_EQ(in[k + 4], in[k + 2]);  // 2h - 255
  EXPECT_EQ(in[k + 5], in[k + 2]);
}

struct SnapshotAtBit2 : StoreDriver {
  using StoreDriver::StoreDriver;
  void after_bit(int b) override {
    if (b == 2) at_bit2 = snapshot();
    if (b == 7) at_bit7 = snapshot();
  }
  std::vector<uint8_t> at_bit2, at_bit7;
};

TEST(ContextHistoryStore, FirstOccurrenceHasNoHistoriesForBits2To7) {
  SnapshotAtBit2 d(1);
  const uint32_t x = pick_value(7, 0);
  d.code_byte({x}, 0x41);
  for (int b = 2; b < 8; ++b) {
    EXPECT_EQ(d.known[b], 0) << b;
    expect_state_zero_inputs(d.inputs[b], 0);
    EXPECT_EQ(d.inputs[b][0], 0) << b;  // no run yet
  }
  EXPECT_TRUE(d.at_bit2 == d.at_bit7);  // no lookups, nothing learned
}

// R = 0x6B = 0110 1011. The context is seen at byte 1 (followed by R), then
// another context codes byte 2, whose bit 0 records R as X's run byte; at
// byte 3, X's slot has run count 2.
class SecondOccurrence : public ::testing::Test {
 protected:
  void SetUp() override {
    x = pick_value(1000, 0);
    z = pick_value(5000, 0, {(context_hash(x, 0) + 1) & (kBuckets - 1)});
    d.code_byte({x}, kRun);
    d.code_byte({z}, 0x00);
  }
  static constexpr int kRun = 0x6B;
  StoreDriver d{1};
  uint32_t x = 0, z = 0;
};

TEST_F(SecondOccurrence, SlotsForBits2To7AreFilledBeforeBit2) {
  const uint32_t h = context_hash(x, 0);
  // Code only bit 0 of byte 3 by hand to look at the table before bit 2.
  d.store.set_context(x);
  d.mixer.learn(0);
  d.store.mix_into(d.mixer, d.random, d.coded_bit, 0, 1, d.c1);
  const int q = kRun + 256;
  const uint8_t* s1 = d.find_existing(h, q >> 6);
  const uint8_t* s2 = d.find_existing(h, q >> 3);
  ASSERT_NE(s1, nullptr);
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(s1[0], ((q >> 5) & 1) + 1);
  EXPECT_EQ(s1[1 + ((q >> 5) & 1)], ((q >> 4) & 1) + 1);
  EXPECT_EQ(s1[3 + ((q >> 4) & 3)], ((q >> 3) & 1) + 1);
  EXPECT_EQ(s2[0], ((q >> 2) & 1) + 1);
  EXPECT_EQ(s2[1 + ((q >> 2) & 1)], ((q >> 1) & 1) + 1);
  EXPECT_EQ(s2[3 + ((q >> 1) & 3)], (q & 1) + 1);
  const uint8_t* s0 = d.find_existing(h, 1);
  ASSERT_NE(s0, nullptr);
  EXPECT_EQ(s0[3], 2);
  EXPECT_EQ(s0[4], kRun);
  EXPECT_EQ(s0[6], 0);
}

TEST_F(SecondOccurrence, EveryBitHasAOneBitHistoryAndTheRunPredicts200) {
  d.code_byte({x}, kRun);
  for (int b = 0; b < 8; ++b) {
    const int bit = (kRun >> (7 - b)) & 1;
    const std::vector<int>& in = d.inputs[b];
    EXPECT_EQ(d.known[b], 1) << b;
    // Run count 2 (even): log16(3) << 3 = 200, signed by the run byte's bit.
    EXPECT_EQ(in[0], bit ? 200 : -200) << b;
    const int st = in[1];
    const int h = (in[2] + 255) / 2;
    ASSERT_EQ(2 * h - 255, in[2]);
    if (bit) {  // one one seen: zeros 0 -> st, 2h - 255, st, h, h - 255
      EXPECT_EQ(in[3], st) << b;
      EXPECT_EQ(in[4], h) << b;
      EXPECT_EQ(in[5], h - 255) << b;
    } else {  // one zero seen: st, 2h - 255, -st, h - 255, h
      EXPECT_EQ(in[3], -st) << b;
      EXPECT_EQ(in[4], h - 255) << b;
      EXPECT_EQ(in[5], h) << b;
    }
  }
}

TEST_F(SecondOccurrence, RunInputStopsAtTheFirstDisagreeingBit) {
  d.code_byte({x}, kRun ^ 0x08);  // differs at bit index 4
  for (int b = 0; b < 8; ++b) {
    const int expected = b <= 4 ? (((kRun >> (7 - b)) & 1) ? 200 : -200) : 0;
    EXPECT_EQ(d.inputs[b][0], expected) << b;
  }
}

TEST(ContextHistoryStore, RunCountsAndTheirLimits) {
  StoreDriver d(1);
  const uint32_t x = pick_value(31337, 0);
  const uint32_t h = context_hash(x, 0);
  auto run = [&]() {
    d.code_byte({x}, 0);  // bit 0 of this byte records the byte before
    const uint8_t* s = d.find_existing(h, 1);
    return std::pair<int, int>(s[3], s[4]);
  };
  d.code_byte({x}, 'a');
  d.code_byte({x}, 'a');
  d.code_byte({x}, 'a');
  EXPECT_EQ(run(), std::make_pair(6, 0x61));  // the byte coded inside run() is 0
  // That 0 was another byte: count 1 and the new run byte.
  EXPECT_EQ(run(), std::make_pair(1, 0));
  // Odd counts climb by 2 to 255 and stay.
  std::pair<int, int> last;
  for (int i = 0; i < 140; ++i) last = run();
  EXPECT_EQ(last, std::make_pair(255, 0));

  StoreDriver e(1);
  const uint32_t y = pick_value(4242, 0);
  const uint32_t hy = context_hash(y, 0);
  for (int i = 0; i < 140; ++i) e.code_byte({y}, 'b');
  e.code_byte({y}, 'b');
  EXPECT_EQ(e.find_existing(hy, 1)[3], 254);  // even counts stop at 254
}

// A bucket of the table on its own: checksums j + 1, the given priorities
// (byte 0 of each slot) and recency byte.
class FullBucket : public ::testing::Test {
 protected:
  void fill(const int (&priority)[7], int recency) {
    uint8_t* b = table.bucket(0);
    for (int j = 0; j < 7; ++j) {
      set_checksum(b, j, static_cast<uint16_t>(j + 1));
      b[15 + 7 * j] = static_cast<uint8_t>(priority[j]);
      for (int k = 1; k < 7; ++k) b[15 + 7 * j + k] = 0x55;
    }
    b[14] = static_cast<uint8_t>(recency);
  }
  // A hash whose checksum is c and whose bucket, with partial byte p, is 0.
  static uint32_t hash_for(uint16_t c, uint32_t p) { return (static_cast<uint32_t>(c) << 16) | ((0u - p) & 3u); }
  uint8_t* slot(int j) { return table.bucket(0) + 15 + 7 * j; }

  BucketHashTable table{4 * 64};
};

TEST_F(FullBucket, MissReplacesTheLowestPriorityOutsideTheTwoMostRecent) {
  // Slots 2 and 5 are the most recent two and have the lowest priorities;
  // slots 1, 3 and 6 tie at 9 and the lowest-numbered one goes.
  fill({10, 9, 1, 9, 12, 1, 9}, (5 << 4) | 2);
  uint8_t* found = table.find_slot(hash_for(100, 1), 1);
  EXPECT_EQ(found, slot(1));
  EXPECT_EQ(table.bucket(0)[14], 0xF1);
  EXPECT_EQ(checksum(table.bucket(0), 1), 100);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(found[k], 0);

  // Only the new slot is protected now: slots 2 and 5 tie at 1, 2 goes.
  EXPECT_EQ(table.find_slot(hash_for(200, 3), 3), slot(2));
  EXPECT_EQ(table.bucket(0)[14], 0xF2);
  EXPECT_EQ(checksum(table.bucket(0), 1), 100);
}

TEST_F(FullBucket, HitOnTheMostRecentSlotChangesNothing) {
  fill({1, 2, 3, 4, 5, 6, 7}, (3 << 4) | 4);
  EXPECT_EQ(table.find_slot(hash_for(5, 0), 0), slot(4));
  EXPECT_EQ(table.bucket(0)[14], (3 << 4) | 4);
  EXPECT_EQ(slot(4)[1], 0x55);
}

TEST_F(FullBucket, HitOnAnotherSlotShiftsTheRecencyByte) {
  fill({1, 2, 3, 4, 5, 6, 7}, (3 << 4) | 4);
  EXPECT_EQ(table.find_slot(hash_for(7, 2), 2), slot(6));
  EXPECT_EQ(table.bucket(0)[14], (4 << 4) | 6);  // (r << 4 | j) & 255
  EXPECT_EQ(slot(6)[1], 0x55);
}

TEST(BucketHashTable, ChecksumZeroMatchesAnEmptySlot) {
  BucketHashTable table(4 * 64);
  EXPECT_EQ(table.find_slot(0x00000002u, 2), table.bucket(0) + 15);
  EXPECT_EQ(table.bucket(0)[14], 0);
  // A non-zero checksum in a fresh bucket takes slot 1: slot 0 is "most
  // recent" and the recency byte's high nibble (0) names it too.
  EXPECT_EQ(table.find_slot(0x00090001u, 3), table.bucket(0) + 15 + 7);
  EXPECT_EQ(table.bucket(0)[14], 0xF1);
}

}  // namespace
}  // namespace tolvu

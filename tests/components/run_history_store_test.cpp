#include "components/run_history_store.h"

#include <gtest/gtest.h>

#include "components/fixed_point.h"

namespace tolvu {
namespace {

// The run inputs of all eight bits while coding `byte`.
std::vector<int> inputs_while_coding(const RunHistoryStore& store, int byte) {
  std::vector<int> in;
  int partial = 1;
  for (int b = 0; b < 8; ++b) {
    in.push_back(store.run_input(b, partial));
    partial = partial * 2 + ((byte >> (7 - b)) & 1);
  }
  return in;
}

TEST(RunHistoryStore, FreshStoreAddsNothingUntilAContextIsFollowed) {
  RunHistoryStore store(1024);
  for (int v : inputs_while_coding(store, 0)) EXPECT_EQ(v, 0);
  store.set_context(12345);
  for (int v : inputs_while_coding(store, 0x00)) EXPECT_EQ(v, 0);  // run byte 0 but count 0
  store.record_byte(0x00);
  store.set_context(999);  // a new context: count 0
  for (int v : inputs_while_coding(store, 0x00)) EXPECT_EQ(v, 0);
}

TEST(RunHistoryStore, TwiceFollowedPredictsPlusMinus200UntilABitDisagrees) {
  RunHistoryStore store(1024);
  const int run = 0xB5;  // 1011 0101
  store.set_context(77);
  store.record_byte(run);
  store.set_context(77);
  store.record_byte(run);
  store.set_context(77);
  ASSERT_EQ(8 * log16(3), 200);
  const std::vector<int> agreeing = inputs_while_coding(store, run);
  for (int b = 0; b < 8; ++b) EXPECT_EQ(agreeing[b], ((run >> (7 - b)) & 1) ? 200 : -200) << b;
  const std::vector<int> differing = inputs_while_coding(store, run ^ 0x10);  // bit index 3
  for (int b = 0; b < 8; ++b) EXPECT_EQ(differing[b], b <= 3 ? agreeing[b] : 0) << b;
}

TEST(RunHistoryStore, CountStopsAt255AndAnotherByteRestartsIt) {
  RunHistoryStore store(1024);
  store.set_context(5);
  for (int i = 0; i < 300; ++i) {
    store.record_byte(0xFF);
    store.set_context(5);
  }
  EXPECT_EQ(store.run_input(0, 1), 8 * log16(256));  // n = 255
  store.record_byte(0x7F);
  store.set_context(5);
  EXPECT_EQ(store.run_input(0, 1), -8 * log16(2));  // n = 1, run byte 0x7F
}

// Eight contexts in bucket 0 (of two), each followed by a byte; the oldest two
// (entries 7 and 6, contexts 1 and 2) get the given run counts.
class FullRunBucket : public ::testing::Test {
 protected:
  static uint32_t context(uint32_t k) { return 2 * k; }  // (2k * 8) & 15 = 0: bucket 0

  void fill(int count_entry7, int count_entry6) {
    for (uint32_t k = 1; k <= 8; ++k) {
      const int count = k == 1 ? count_entry7 : (k == 2 ? count_entry6 : 1);
      store.set_context(context(k));
      for (int i = 0; i < count; ++i) store.record_byte(0x80);
    }
  }
  // A miss, then a byte, so that the new entry is not claimed by the next
  // lookup (an entry with run count 0 takes any checksum).
  void miss() {
    store.set_context(context(9));
    store.record_byte(0x80);
  }
  // Finding a context moves it to the front; a context that is not there
  // comes back as a new entry with run count 0, which predicts nothing.
  bool present(uint32_t k) {
    store.set_context(context(k));
    return store.run_input(0, 1) != 0;
  }
  RunHistoryStore store{64};  // 16 entries, two buckets
};

TEST_F(FullRunBucket, Entry6GoesWhenEntry7HasTheHigherCount) {
  fill(5, 3);
  miss();
  EXPECT_TRUE(present(1));
  EXPECT_FALSE(present(2));
}

TEST_F(FullRunBucket, Entry7GoesOnEqualCounts) {
  fill(5, 5);
  miss();
  EXPECT_TRUE(present(2));
  EXPECT_FALSE(present(1));
}

TEST_F(FullRunBucket, Entry7GoesWhenItHasTheLowerCount) {
  fill(3, 5);
  miss();
  EXPECT_TRUE(present(2));
  EXPECT_FALSE(present(1));
}

TEST_F(FullRunBucket, AHitMovesToTheFrontAndKeepsTheOthersInOrder) {
  fill(1, 1);
  // Context 1 is entry 7 (the oldest); finding it moves it to entry 0, so
  // the next miss removes context 2, now entry 7.
  EXPECT_TRUE(present(1));
  miss();
  EXPECT_TRUE(present(3));
  EXPECT_TRUE(present(1));
  EXPECT_FALSE(present(2));
}

TEST_F(FullRunBucket, AnEntryThatNeverLearnedIsClaimedByTheNextContext) {
  for (uint32_t k = 1; k <= 7; ++k) {
    store.set_context(context(k));
    store.record_byte(0x80);
  }
  store.set_context(context(8));  // entry 0, run count 0, no byte recorded
  store.set_context(context(9));  // takes over that entry instead of missing
  store.record_byte(0x80);
  EXPECT_TRUE(present(1));  // a miss would have removed the oldest, context 1
  EXPECT_TRUE(present(9));
}

}  // namespace
}  // namespace tolvu

/*
 * Checks which earlier bytes the sparse model combines into its eight near contexts, and that it
 * adds 96 inputs per call. A helper codes a byte sequence on a fresh stream and copies out the
 * contexts formed after the last byte.
 */
#include "models/sparse_modeler.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "model_test_driver.h"

namespace tolvu {
namespace {

using testing::FreshStream;
using testing::ModelDriver;

std::array<uint32_t, 8> near_contexts_after(const std::vector<uint8_t>& data) {
  FreshStream stream(1);
  ModelDriver<SparseModeler> d(stream);
  d.bytes(data);
  EXPECT_EQ(d.inputs(), 96);
  std::array<uint32_t, 8> x{};
  for (int i = 0; i < 8; ++i) x[i] = d.model().near_context(i);
  return x;
}

// Contexts 0, 1, 4 and 5 keep bytes at their places in the last four, so buf(3) = 6 gives
// 0x00060000. The others pack two bytes together: 0x0408 is buf(5) and buf(1).
TEST(SparseModeler, PairContextsOfSkippedBytes) {
  // buf(1) = 8, buf(2) = 7, .., buf(8) = 1.
  const auto x = near_contexts_after({1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(x[0], 0x00060008u);
  EXPECT_EQ(x[1], 0x05000008u);
  EXPECT_EQ(x[2], 0x0408u);
  EXPECT_EQ(x[3], 0x0308u);
  EXPECT_EQ(x[4], 0x00060700u);
  EXPECT_EQ(x[5], 0x05000700u);
  EXPECT_EQ(x[6], 0x0306u);
  EXPECT_EQ(x[7], 0x0105u);
}

TEST(SparseModeler, FirstFourSkipTheSecondByteAndLastFourTheFirst) {
  const auto base = near_contexts_after({1, 2, 3, 4, 5, 6, 7, 8});
  const auto other_second = near_contexts_after({1, 2, 3, 4, 5, 6, 99, 8});
  const auto other_first = near_contexts_after({1, 2, 3, 4, 5, 6, 7, 99});
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(base[i], other_second[i]) << i;
    EXPECT_NE(base[i], other_first[i]) << i;
  }
  for (int i = 4; i < 8; ++i) EXPECT_EQ(base[i], other_first[i]) << i;
  // Contexts 6 and 7 use neither of the last two bytes, so only 4 and 5 must change.
  EXPECT_NE(base[4], other_second[4]);
  EXPECT_NE(base[5], other_second[5]);
}

TEST(SparseModeler, ShortHistoryReadsZeros) {
  const auto x = near_contexts_after({0x11, 0x22});
  EXPECT_EQ(x[0], 0x22u);
  EXPECT_EQ(x[1], 0x22u);
  EXPECT_EQ(x[4], 0x1100u);
  EXPECT_EQ(x[5], 0x1100u);
}

TEST(SparseModeler, AddsBothStoresOnEveryBit) {
  FreshStream stream(1);
  ModelDriver<SparseModeler> d(stream);
  d.byte(0x41);
  for (int i = 7; i >= 0; --i) {
    d.bit((0x5A >> i) & 1);
    EXPECT_EQ(d.inputs(), 96);
  }
}

}  // namespace
}  // namespace tolvu

#include "models/indirect_modeler.h"

#include <gtest/gtest.h>

#include "model_test_driver.h"

namespace tolvu {
namespace {

using testing::FreshStream;
using testing::ModelDriver;

TEST(IndirectModeler, FollowerOfTheLastByte) {
  FreshStream stream(1);
  ModelDriver<IndirectModeler> d(stream);
  d.bytes("\x61\x62\x61");
  EXPECT_EQ(d.model().followers1(0x61), 0x62u);
  EXPECT_EQ(d.model().followers1(0x62), 0x61u);
  // The last byte 0x61 with the byte that followed it the time before.
  EXPECT_EQ(d.model().context(0), 0x6261u);
  EXPECT_EQ(d.model().context(1), 0x6261u);
  EXPECT_EQ(d.model().context(2), 0x6261u);
  EXPECT_EQ(d.inputs(), 30);
}

TEST(IndirectModeler, FollowerHistoriesOfBytesAndPairs) {
  FreshStream stream(1);
  ModelDriver<IndirectModeler> d(stream);
  d.bytes("abcabxab");
  const IndirectModeler& m = d.model();
  EXPECT_EQ(m.followers1('a'), 0x626262u);  // b, b, b
  EXPECT_EQ(m.followers1('b'), 0x6378u);    // c, x
  EXPECT_EQ(m.followers2('a', 'b'), 0x6378u);
  EXPECT_EQ(m.followers2('b', 'c'), 0x61u);
  // f: 'b' preceded by what followed it before (c, then x).
  EXPECT_EQ(m.context(0), 0x7862u);
  EXPECT_EQ(m.context(1), 0x637862u);
  EXPECT_EQ(m.context(2), 0x637862u);
  // g: the pair "ab" with the two bytes that followed it (c, then x).
  EXPECT_EQ(m.context(3), 0x786162u);
  EXPECT_EQ(m.context(4), 0x63786162u);
}

TEST(IndirectModeler, PairFollowersKeepTwoBytes) {
  FreshStream stream(1);
  ModelDriver<IndirectModeler> d(stream);
  d.bytes("xy1xy2xy3xy");
  EXPECT_EQ(d.model().followers2('x', 'y'), 0x3233u);
  EXPECT_EQ(d.model().context(4), 0x32337879u);
}

}  // namespace
}  // namespace tolvu

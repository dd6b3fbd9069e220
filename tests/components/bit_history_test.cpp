#include "components/bit_history.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "components/lagged_random.h"

namespace tolvu {
namespace {

int after(std::initializer_list<int> bits) {
  int s = 0;
  for (int y : bits) s = next_state(s, y);
  return s;
}

struct Transition {
  int state;
  int bit;
  int next;
};

TEST(BitHistory, TransitionWorkedValues) {
  const Transition cases[] = {
      {0, 0, 1},     {0, 1, 2},      // the first bit
      {249, 0, 249}, {249, 1, 135},  // 41 zeros
      {252, 1, 252}, {252, 0, 140},  // 41 ones
      {41, 1, 43},                   // six zeros then a one: counts 5 and 1
      {82, 0, 80},                   // eight ones then a zero: counts 1 and 7
      {253, 0, 0},   {254, 1, 0},   {255, 0, 0},
  };
  for (const Transition& c : cases) EXPECT_EQ(next_state(c.state, c.bit), c.next) << c.state << "," << c.bit;
  EXPECT_EQ(after({0, 1}), 5);
  EXPECT_EQ(after({1, 0}), 4);
  EXPECT_EQ(zeros(41), 6);
  EXPECT_EQ(ones(41), 0);
  EXPECT_EQ(zeros(43), 5);
  EXPECT_EQ(ones(43), 1);
  EXPECT_EQ(zeros(80), 1);
  EXPECT_EQ(ones(80), 7);
  EXPECT_EQ(zeros(82), 0);
  EXPECT_EQ(ones(82), 8);
  // Counts 3 and 5 followed by a zero give 3 and 4.
  EXPECT_EQ(zeros(76), 3);
  EXPECT_EQ(ones(76), 5);
  EXPECT_EQ(zeros(next_state(76, 0)), 3);
  EXPECT_EQ(ones(next_state(76, 0)), 4);
  // States 32 and 33: four zeros and one one, reached by a last 0 and a last 1.
  EXPECT_EQ(after({0, 0, 0, 1, 0}), 32);
  EXPECT_EQ(after({0, 0, 0, 0, 1}), 33);
}

TEST(BitHistory, EveryHistoryOfUpToFourBitsHasItsOwnStateWithExactCounts) {
  std::set<int> seen;
  for (int length = 0; length <= 4; ++length) {
    for (int bits = 0; bits < (1 << length); ++bits) {
      int s = 0, z = 0, o = 0;
      for (int k = length - 1; k >= 0; --k) {
        const int y = (bits >> k) & 1;
        s = next_state(s, y);
        (y ? o : z) += 1;
      }
      EXPECT_EQ(zeros(s), z) << "state " << s;
      EXPECT_EQ(ones(s), o) << "state " << s;
      EXPECT_TRUE(seen.insert(s).second) << "state " << s << " reached twice";
    }
  }
  EXPECT_EQ(seen.size(), 31u);
  EXPECT_EQ(*seen.rbegin(), 30);
}

// No row leads to 145 or 146 (the twins of 144 and 147); every other state up
// to 252 is reached and none above.
TEST(BitHistory, ReachableStates) {
  std::vector<bool> reached(256, false);
  std::vector<int> queue = {0};
  reached[0] = true;
  while (!queue.empty()) {
    const int s = queue.back();
    queue.pop_back();
    for (int y = 0; y < 2; ++y) {
      const int t = next_state(s, y);
      if (!reached[t]) {
        reached[t] = true;
        queue.push_back(t);
      }
    }
  }
  for (int s = 0; s < 256; ++s) EXPECT_EQ(reached[s], s <= 252 && s != 145 && s != 146) << "state " << s;
  for (int s = 253; s < 256; ++s) EXPECT_EQ(zeros(s) + ones(s), 0);
}

TEST(BitHistory, StatesAreOrderedByTotalCountAndHighStatesComeInGroupsOfFour) {
  for (int s = 1; s <= 252; ++s) {
    EXPECT_LE(zeros(s - 1) + ones(s - 1), zeros(s) + ones(s)) << "state " << s;
  }
  for (int k = 15; k <= 40; ++k) {
    const int s = 148 + 4 * (k - 15);
    EXPECT_TRUE(zeros(s) == 0 && ones(s) == k) << s;
    EXPECT_TRUE(zeros(s + 1) == k + 1 && ones(s + 1) == 0) << s + 1;
    EXPECT_TRUE(zeros(s + 2) == k && ones(s + 2) == 1) << s + 2;
    EXPECT_TRUE(zeros(s + 3) == 1 && ones(s + 3) == k) << s + 3;
  }
  EXPECT_TRUE(zeros(252) == 0 && ones(252) == 41);
}

// Advancing must leave the generator untouched unless the plain successor is
// above 203: compare its next draw with that of a copy.
TEST(BitHistory, AdvanceDrawsOnlyAboveState203) {
  LaggedRandom random;
  for (int s = 0; s < 256; ++s) {
    for (int y = 0; y < 2; ++y) {
      const LaggedRandom before = random;
      const int result = advance_state(s, y, random);
      LaggedRandom untouched = before;
      const int t = next_state(s, y);
      if (t <= 203) {
        EXPECT_EQ(result, t);
        EXPECT_EQ(untouched.next(), LaggedRandom(random).next()) << s << "," << y;
      } else {
        LaggedRandom advanced = before;
        advanced.next();
        EXPECT_EQ(advanced.next(), LaggedRandom(random).next()) << s << "," << y;
      }
    }
  }
}

// The successor t is kept only when the lowest bits of the draw are zero:
// 1 bit for t = 204, 2 bits for 205..212, and one more for every eight states
// up to 7 bits for 245..252; otherwise the result is t - 4.
TEST(BitHistory, AdvanceKeepsHighSuccessorsOnlyWhenTheLowBitsOfTheDrawAreZero) {
  LaggedRandom random;
  int kept_204 = 0, dropped_204 = 0;
  for (int s = 0; s < 253; ++s) {
    for (int y = 0; y < 2; ++y) {
      const int t = next_state(s, y);
      if (t <= 203) continue;
      const int low_bits = t == 204 ? 1 : (t - 205) / 8 + 2;
      for (int trial = 0; trial < 300; ++trial) {
        LaggedRandom peek = random;
        const uint32_t r = peek.next();
        const int result = advance_state(s, y, random);
        const bool keep = (r & ((1u << low_bits) - 1)) == 0;
        ASSERT_EQ(result, keep ? t : t - 4) << "state " << s << " bit " << y << " draw " << r;
        if (t == 204) (keep ? kept_204 : dropped_204) += 1;
      }
    }
  }
  EXPECT_GT(kept_204, 0);  // both outcomes occurred for 204 (-> 200 when bit 0 is 1)
  EXPECT_GT(dropped_204, 0);
}

}  // namespace
}  // namespace tolvu

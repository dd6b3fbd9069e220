#include "models/record_modeler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "components/fixed_point.h"
#include "model_test_driver.h"

namespace tolvu {
namespace {

using testing::FreshStream;
using testing::ModelDriver;

constexpr uint8_t kMarker = 0xAA;

// Pseudo-random filler below 0xA0 (never a marker); at random gaps a value
// practically never recurs four times at one distance.
class Filler {
 public:
  uint8_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<uint8_t>(state_ % 0xA0);
  }

 private:
  uint32_t state_ = 2463534242u;
};

// `periods` periods of length `period`, each starting with the marker.
std::vector<uint8_t> periodic(int period, int periods) {
  std::vector<uint8_t> data;
  Filler filler;
  for (int i = 0; i < periods; ++i) {
    data.push_back(kMarker);
    for (int j = 1; j < period; ++j) data.push_back(filler.next());
  }
  return data;
}

// The votes for `period` after each occurrence of the marker. The last call
// of a byte (at bit index 0 of the next) is the one that sees it.
std::vector<int> votes_by_occurrence(int period, int occurrences) {
  FreshStream stream(1);
  ModelDriver<RecordModeler> d(stream);
  std::vector<int> votes;
  for (uint8_t c : periodic(period, occurrences)) {
    d.byte(c);
    if (c == kMarker) votes.push_back(d.model().candidate1() == period ? d.model().votes1() : 0);
  }
  return votes;
}

TEST(RecordModeler, FiveOccurrencesOneHundredApartVote) {
  FreshStream stream(1);
  ModelDriver<RecordModeler> d(stream);
  const std::vector<uint8_t> data = periodic(100, 21);
  int occurrence = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    d.byte(data[i]);
    if (data[i] != kMarker) continue;
    ++occurrence;
    const RecordModeler& m = d.model();
    if (occurrence < 5) {
      EXPECT_EQ(m.votes1(), 0) << occurrence;
      EXPECT_EQ(m.candidate1(), 3);
      EXPECT_EQ(m.candidate2(), 4);
    } else if (occurrence < 20) {
      // A new length replaces candidate1 on a tie of votes.
      EXPECT_EQ(m.candidate1(), 100);
      EXPECT_EQ(m.votes1(), occurrence - 4) << occurrence;
      EXPECT_EQ(m.record_length(), 2);
    } else if (occurrence == 20) {
      // The 16th vote switches and restarts both counts; this byte's
      // contexts already use the new length.
      EXPECT_EQ(m.record_length(), 100);
      EXPECT_EQ(m.votes1(), 0);
      EXPECT_EQ(m.votes2(), 0);
      const uint32_t pos = static_cast<uint32_t>(i + 1);
      EXPECT_EQ(m.context(6), (pos % 100) | (100u << 12));
    } else {
      EXPECT_EQ(m.record_length(), 100);
      EXPECT_EQ(m.votes1(), 1);
    }
  }
  EXPECT_EQ(occurrence, 21);
}

TEST(RecordModeler, NewLengthTakesTheCandidateWithFewerVotes) {
  FreshStream stream(1);
  ModelDriver<RecordModeler> d(stream);
  // 0xBB every 50 bytes from position 25, 0xAA every 100 from 0.
  std::vector<uint8_t> data(450);
  Filler filler;
  for (size_t i = 0; i < data.size(); ++i) data[i] = filler.next();
  for (size_t i = 25; i < data.size(); i += 50) data[i] = 0xBB;
  for (size_t i = 0; i < data.size(); i += 100) data[i] = kMarker;
  for (size_t i = 0; i <= 400; ++i) d.byte(data[i]);
  // 0xBB voted at its 5th..8th occurrences (positions 225..375).
  EXPECT_EQ(d.model().candidate1(), 50);
  EXPECT_EQ(d.model().votes1(), 4);
  EXPECT_EQ(d.model().candidate2(), 100);
  EXPECT_EQ(d.model().votes2(), 1);
}

TEST(RecordModeler, ShortPeriodsNeedFiveAndSixPeriodsBack) {
  struct Case {
    int period;
    int first_voting_occurrence;
  };
  for (const Case c : {Case{10, 7}, Case{15, 7}, Case{16, 5}, Case{40, 5}}) {
    const std::vector<int> votes = votes_by_occurrence(c.period, c.first_voting_occurrence + 1);
    for (int k = 1; k <= c.first_voting_occurrence + 1; ++k) {
      const int expected = k < c.first_voting_occurrence ? 0 : k - c.first_voting_occurrence + 1;
      EXPECT_EQ(votes[k - 1], expected) << "period " << c.period << ", occurrence " << k;
    }
  }
}

TEST(RecordModeler, PeriodOneNeverVotes) {
  FreshStream stream(1);
  ModelDriver<RecordModeler> d(stream);
  for (int i = 0; i < 200; ++i) d.byte(kMarker);
  EXPECT_EQ(d.model().votes1(), 0);
  EXPECT_EQ(d.model().votes2(), 0);
  EXPECT_EQ(d.model().candidate1(), 3);
  EXPECT_EQ(d.model().record_length(), 2);
}

TEST(RecordModeler, LengthContextsBeforeAnySwitch) {
  FreshStream stream(1);
  ModelDriver<RecordModeler> d(stream);
  d.bytes("abcdefg");  // pos 7
  const RecordModeler& m = d.model();
  EXPECT_EQ(m.record_length(), 2);
  EXPECT_EQ(m.context(0), 256u * 'g' + 7);  // 'g' never seen: distance pos - 0
  EXPECT_EQ(m.context(2), 256u * 'g' + 'f');
  EXPECT_EQ(m.context(3), 2u | ('f' << 10) | ('d' << 18));
  EXPECT_EQ(m.context(4), 2u | ('f' << 10) | (1u << 18));
  EXPECT_EQ(m.context(5), 2u | ('g' << 10) | (1u << 18));
  EXPECT_EQ(m.context(6), 1u | (2u << 12));
  EXPECT_EQ(d.inputs(), 42);
}

TEST(RecordModeler, DistanceSinceTheByteAndThePair) {
  FreshStream stream(1);
  ModelDriver<RecordModeler> d(stream);
  d.bytes("xyabcxy");  // "xy" again 5 bytes later, 'y' 5 bytes later
  EXPECT_EQ(d.model().context(0), 256u * 'y' + 5);
  EXPECT_EQ(d.model().context(1), ('y' << 17) | ('x' << 9) | (static_cast<uint32_t>(log16(5)) >> 2));
}

// The pair "\xFE\xFF" recurs after d bytes; the context keeps D >> 2.
uint32_t pair_distance_term(int d) {
  FreshStream stream(1);
  ModelDriver<RecordModeler> model(stream);
  model.bytes("\xFE\xFF");
  for (int i = 0; i < d - 2; ++i) model.byte(i % 0xF0);
  model.bytes("\xFE\xFF");
  return model.model().context(1) & 0x1FF;
}

TEST(RecordModeler, PairDistanceClasses) {
  EXPECT_EQ(RecordModeler::distance_class(65535), 255u);
  EXPECT_EQ(RecordModeler::distance_class(65536), 256u);
  EXPECT_EQ(RecordModeler::distance_class(0xFFFFFF), 383u);
  EXPECT_EQ(RecordModeler::distance_class(0x1000000), 384u);
  EXPECT_EQ(RecordModeler::distance_class(0xFFFFFFFF), 511u);
  EXPECT_EQ(pair_distance_term(65535), 63u);
  EXPECT_EQ(pair_distance_term(65536), 64u);
}

}  // namespace
}  // namespace tolvu

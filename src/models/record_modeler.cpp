/*
 * Guesses the record length of fixed-size data and feeds record-shaped contexts to the mixer. At
 * each byte boundary the newest byte first votes on the length, then the contexts are built from
 * the current length and the position tables, and only then do the tables take in the byte. The
 * store adds inputs on every bit.
 */
#include "models/record_modeler.h"

#include <algorithm>

#include "coder/coding_state.h"
#include "components/fixed_point.h"

namespace tolvu {

namespace {

// A switch of the record length needs more than this many votes.
constexpr int32_t kVotesToSwitch = 15;

inline int32_t plus_one(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u); }

// The byte k positions back, k taken modulo 2^32 like every position.
inline uint32_t back(const CodingState& s, uint32_t k) {
  return s.at(static_cast<int32_t>(static_cast<uint32_t>(s.history_position) - k));
}

}  // namespace

// The shifts keep the argument of log16 below 65536. Dropping 8 bits lowers the class by 8 * 16 =
// 128, which the offset adds back: 0x10000 becomes 256, and 128 + 128 = 256 continues the scale
// without a jump.
uint32_t RecordModeler::distance_class(uint32_t d) {
  if (d > 0xFFFFFF) return static_cast<uint32_t>(log16(static_cast<int>(d >> 16)) + 256);
  if (d > 0xFFFF) return static_cast<uint32_t>(log16(static_cast<int>(d >> 8)) + 128);
  return static_cast<uint32_t>(log16(static_cast<int>(d)));
}

RecordModeler::RecordModeler(StreamContext& stream)
    : stream_(stream),
      last_pos1_(256),
      last_pos2_(256),
      last_pos3_(256),
      last_pos4_(256),
      pair_last_pos_(65536),
      store_((size_t{256} << 10) << stream_.settings.level, kContexts, stream_.settings.table_pages) {}

int RecordModeler::predict(NeuralMixer& mixer) {
  const CodingState& s = stream_.coding;
  if (s.bit_index == 0) {
    const int c = s.c1();
    // Both calls need the tables as they were before this byte; updated first, they would give a
    // distance of zero to the previous c.
    vote(c);
    set_contexts(c);
    const int32_t pos = s.history_position;
    last_pos4_[c] = last_pos3_[c];
    last_pos3_[c] = last_pos2_[c];
    last_pos2_[c] = last_pos1_[c];
    last_pos1_[c] = pos;
    pair_last_pos_[static_cast<int32_t>(s.recent_bytes & 0xFFFF)] = pos;
  }
  store_.mix_into(mixer, stream_.random, s.coded_bit, s.bit_index, s.partial_byte, s.c1());
  return 0;
}

// Table positions point just past their byte, so c itself is at back(1) and n periods earlier at
// back(n * r + 1): for r = 4, five and six periods are 21 and 25 back.
void RecordModeler::vote(int c) {
  const uint32_t pos = static_cast<uint32_t>(stream_.coding.history_position);
  const uint32_t p1 = static_cast<uint32_t>(last_pos1_[c]);
  const uint32_t p2 = static_cast<uint32_t>(last_pos2_[c]);
  const uint32_t p3 = static_cast<uint32_t>(last_pos3_[c]);
  const uint32_t p4 = static_cast<uint32_t>(last_pos4_[c]);
  const int32_t r = static_cast<int32_t>(pos - p1);
  const uint32_t ur = static_cast<uint32_t>(r);
  // The last five occurrences of c are r apart; a short period could be
  // chance, so c must also stand five and six periods back.
  const bool periodic = r > 1 && ur == p1 - p2 && ur == p2 - p3 && ur == p3 - p4 &&
                        (r > 15 || (back(stream_.coding, 5 * ur + 1) == static_cast<uint32_t>(c) &&
                                    back(stream_.coding, 6 * ur + 1) == static_cast<uint32_t>(c)));
  if (periodic) {
    // The two candidates stay distinct; a new distance replaces the one with fewer votes,
    // candidate1_ on a tie.
    if (r == candidate1_) {
      votes1_ = plus_one(votes1_);
    } else if (r == candidate2_) {
      votes2_ = plus_one(votes2_);
    } else if (votes1_ > votes2_) {
      candidate2_ = r;
      votes2_ = 1;
    } else {
      candidate1_ = r;
      votes1_ = 1;
    }
  }
  // A candidate equal to the current length keeps its votes. A switch clears both counts, so the
  // next needs sixteen fresh votes.
  if (votes1_ > kVotesToSwitch && record_length_ != candidate1_) {
    record_length_ = candidate1_;
    votes1_ = votes2_ = 0;
  }
  if (votes2_ > kVotesToSwitch && record_length_ != candidate2_) {
    record_length_ = candidate2_;
    votes1_ = votes2_ = 0;
  }
}

void RecordModeler::set_contexts(int c) {
  const CodingState& s = stream_.coding;
  const uint32_t pos = static_cast<uint32_t>(s.history_position);
  const uint32_t c1 = static_cast<uint32_t>(c);
  const uint32_t c2 = static_cast<uint32_t>(s.c2());
  const uint32_t r = static_cast<uint32_t>(record_length_);  // always 2 or more
  const uint32_t column = pos % r;                           // once per byte
  // pos is where the coming byte goes, so r back is the same column one record earlier.
  const uint32_t above = back(stream_.coding, r);

  const uint32_t since = std::min<uint32_t>(pos - static_cast<uint32_t>(last_pos1_[c]), 255);
  const uint32_t pair_distance = pos -
                                 static_cast<uint32_t>(pair_last_pos_[static_cast<int32_t>(s.recent_bytes & 0xFFFF)]);

  uint32_t* x = contexts_;
  x[0] = 256 * c1 + since;
  x[1] = (c1 << 17) | (c2 << 9) | (distance_class(pair_distance) >> 2);
  x[2] = 256 * c1 + above;
  x[3] = r | (above << 10) | (back(stream_.coding, 2 * r) << 18);
  x[4] = r | (above << 10) | (column << 18);
  x[5] = r | (c1 << 10) | (column << 18);
  x[6] = column | (r << 12);
  for (uint32_t v : contexts_) store_.set_context(v);
}

}  // namespace tolvu

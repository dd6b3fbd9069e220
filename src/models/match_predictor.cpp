/*
 * Predicts the next bit from the byte that followed an earlier occurrence of the current context.
 * At a byte boundary it extends the running match or finds a candidate by hash and measures it
 * backwards. A wrong bit zeroes the length, which silences both inputs until the next boundary.
 */
#include "models/match_predictor.h"

#include <algorithm>

#include "coder/coding_state.h"
#include "components/fixed_point.h"

namespace tolvu {

namespace {
constexpr int32_t kLongestMatch = 2047;
}

MatchPredictor::MatchPredictor(StreamContext& stream)
    : stream_(stream),
      last_seen_(65536 << stream_.settings.level, stream_.settings.table_pages),
      hash_mask_(static_cast<uint32_t>((65536 << stream_.settings.level) - 1)) {}

int MatchPredictor::predict(NeuralMixer& mixer) {
  const CodingState& s = stream_.coding;
  const int b = s.bit_index;
  const int32_t pos = s.history_position;
  const int c1 = s.c1();

  if (b == 0) {
    // 7976 is a multiple of 8, so older bytes shift out of the masked hash.
    context_hash_ = (context_hash_ * 7976u + static_cast<uint32_t>(c1) + 1u) & hash_mask_;
    if (match_length_ > 0) {
      match_ptr_ += 1;
      match_length_ += 1;
    } else {
      match_ptr_ = last_seen_[static_cast<int32_t>(context_hash_)];
      if (match_ptr_ != 0 && static_cast<uint32_t>(pos - match_ptr_) <= s.history_mask) {
        while (match_length_ < kLongestMatch && s.at(match_ptr_ - match_length_ - 1) == s.at(pos - match_length_ - 1)) {
          ++match_length_;
        }
      }
    }
    last_seen_[static_cast<int32_t>(context_hash_)] = pos;
    reported_length_ = match_length_;
  }

  // The cap comes after the copy to reported_length_, so a continued match can report 2048.
  match_length_ = std::min(match_length_, kLongestMatch);
  int sign = 0;
  if (match_length_ > 0) {
    const int predicted = s.at(match_ptr_);
    // With predicted 65 and b = 3, (65 + 256) >> 5 is 10, binary 1010: a leading one, then the
    // three bits already coded.
    if (s.at(match_ptr_ - 1) == c1 && ((predicted + 256) >> (8 - b)) == s.partial_byte) {
      sign = ((predicted >> (7 - b)) & 1) ? 1 : -1;
    }
  }
  if (sign == 0) match_length_ = 0;
  mixer.add_input(sign * 4 * log16(match_length_));
  mixer.add_input(sign * 64 * std::min(match_length_, 32));
  return reported_length_;
}

}  // namespace tolvu

#pragma once
#include <cstdint>

#include "coder/coding_state.h"
#include "components/aligned_array.h"
#include "components/neural_mixer.h"

namespace tolvu {

// Finds the most recent earlier occurrence of the current context in the
// history and predicts that the byte which followed it follows again.
class MatchPredictor {
 public:
  static constexpr int kInputs = 2;

  explicit MatchPredictor(StreamContext& stream);

  // Adds kInputs inputs; returns the match length found at the start of the
  // current byte (0..2048).
  int predict(NeuralMixer& mixer);

  int32_t match_length() const { return match_length_; }
  int32_t match_ptr() const { return match_ptr_; }

 private:
  StreamContext& stream_;
  AlignedArray<int32_t> last_seen_;
  uint32_t hash_mask_;
  uint32_t context_hash_ = 0;
  int32_t match_ptr_ = 0;
  int32_t match_length_ = 0;
  int32_t reported_length_ = 0;
};

}  // namespace tolvu

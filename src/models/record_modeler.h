#pragma once
#include <cstdint>

#include "coder/coding_state.h"
#include "components/aligned_array.h"
#include "components/context_history_store.h"
#include "components/neural_mixer.h"

namespace tolvu {

// Discovers a record length from byte values that recur at a constant
// distance, then models the bytes one and two records back and the position
// within the record.
class RecordModeler {
 public:
  static constexpr int kContexts = 7;
  static constexpr int kInputs = ContextHistoryStore::kInputsPerContext * kContexts;

  explicit RecordModeler(StreamContext& stream);
  // Called once per coded bit; adds this model's inputs to the mixer.
  int predict(NeuralMixer& mixer);

  int32_t record_length() const { return record_length_; }
  int32_t candidate1() const { return candidate1_; }
  int32_t candidate2() const { return candidate2_; }
  int32_t votes1() const { return votes1_; }
  int32_t votes2() const { return votes2_; }
  // About 16 * log2 of a byte-pair distance, in three ranges so that any
  // 32-bit distance fits the 9 bits the pair context leaves for it.
  static uint32_t distance_class(uint32_t d);
  // Context value i (0-based) as set at the start of the current byte.
  uint32_t context(int i) const { return contexts_[i]; }

 private:
  StreamContext& stream_;
  void vote(int c);
  void set_contexts(int c);

  AlignedArray<int32_t> last_pos1_;
  AlignedArray<int32_t> last_pos2_;
  AlignedArray<int32_t> last_pos3_;
  AlignedArray<int32_t> last_pos4_;
  AlignedArray<int32_t> pair_last_pos_;
  ContextHistoryStore store_;
  int32_t record_length_ = 2;
  int32_t candidate1_ = 3;
  int32_t candidate2_ = 4;
  int32_t votes1_ = 0;
  int32_t votes2_ = 0;
  uint32_t contexts_[kContexts] = {};
};

}  // namespace tolvu

#pragma once
#include <cstdint>

#include "coder/coding_state.h"
#include "components/aligned_array.h"
#include "components/context_history_store.h"
#include "components/neural_mixer.h"

namespace tolvu {

// Predicts from what followed the last byte, or the last byte pair, the
// previous times they occurred: the contexts are the follower histories.
class IndirectModeler {
 public:
  static constexpr int kContexts = 5;
  static constexpr int kInputs = ContextHistoryStore::kInputsPerContext * kContexts;

  explicit IndirectModeler(StreamContext& stream);
  // Called once per coded bit; adds this model's inputs to the mixer.
  int predict(NeuralMixer& mixer);

  // The last four bytes that followed byte x, the most recent lowest.
  uint32_t followers1(int x) const { return followers1_[x]; }
  // The last two bytes that followed the pair x, y (y the later byte).
  uint32_t followers2(int x, int y) const { return followers2_[256 * x + y]; }
  // Context value i (0-based) as set at the start of the current byte.
  uint32_t context(int i) const { return contexts_[i]; }

 private:
  StreamContext& stream_;
  ContextHistoryStore store_;
  AlignedArray<uint32_t> followers1_;
  AlignedArray<uint16_t> followers2_;
  uint32_t contexts_[kContexts] = {};
};

}  // namespace tolvu

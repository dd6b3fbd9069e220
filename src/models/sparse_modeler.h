#pragma once
#include <cstdint>

#include "coder/coding_state.h"
#include "components/context_history_store.h"
#include "components/neural_mixer.h"

namespace tolvu {

// Contexts of non-adjacent earlier bytes (byte pairs that skip positions) and
// of single bytes at distances 1 to 8, for binary and structured data.
class SparseModeler {
 public:
  static constexpr int kNearContexts = 8;
  static constexpr int kSingleContexts = 8;
  static constexpr int kInputs = ContextHistoryStore::kInputsPerContext * (kNearContexts + kSingleContexts);

  explicit SparseModeler(StreamContext& stream);
  // Called once per coded bit; adds this model's inputs to the mixer.
  int predict(NeuralMixer& mixer);

  // The pair context i (0-based) set at the start of the current byte.
  uint32_t near_context(int i) const { return near_contexts_[i]; }

 private:
  StreamContext& stream_;
  ContextHistoryStore near_store_;
  ContextHistoryStore single_store_;
  uint32_t near_contexts_[kNearContexts] = {};
};

}  // namespace tolvu

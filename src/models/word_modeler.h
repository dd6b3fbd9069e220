#pragma once
#include <cstdint>

#include "coder/coding_state.h"
#include "components/context_history_store.h"
#include "components/neural_mixer.h"

namespace tolvu {

// Case-folded word, letter and column contexts for text. Bytes 128..255 count
// as word characters, so WRT codes and non-ASCII letters extend words too.
class WordModeler {
 public:
  static constexpr int kContexts = 14;
  static constexpr int kInputs = ContextHistoryStore::kInputsPerContext * kContexts;

  explicit WordModeler(StreamContext& stream);
  // Called once per coded bit; adds this model's inputs to the mixer.
  int predict(NeuralMixer& mixer);

  // word(0) is the word being read, word(1)..word(4) the previous ones.
  uint32_t word(int i) const { return words_[i]; }
  uint32_t letters() const { return letters_; }
  int32_t last_newline() const { return last_newline_; }
  int32_t newline_before() const { return newline_before_; }
  // Context value i (0-based) as set at the start of the current byte.
  uint32_t context(int i) const { return contexts_[i]; }

 private:
  StreamContext& stream_;
  void set_contexts();

  ContextHistoryStore store_;
  uint32_t words_[5] = {};
  uint32_t letters_ = 0;
  int32_t last_newline_ = -2;
  int32_t newline_before_ = -3;
  uint32_t contexts_[kContexts] = {};
};

}  // namespace tolvu

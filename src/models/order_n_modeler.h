#pragma once
#include <cstdint>
#include <memory>

#include "coder/coding_state.h"
#include "components/context_history_store.h"
#include "components/neural_mixer.h"
#include "components/run_history_store.h"

namespace tolvu {

// The generic contexts: orders 0 to 6, 8 and 14 in one bit-history store,
// and orders 7, 10 and 12 as runs of the byte that last followed them.
class OrderNModeler {
 public:
  static constexpr int kStoreContexts = 9;  // orders 0 to 6, 8 and 14
  static constexpr int kRunStores = 3;      // orders 7, 10 and 12
  static constexpr int kInputs = ContextHistoryStore::kInputsPerContext * kStoreContexts + kRunStores;

  explicit OrderNModeler(StreamContext& stream);

  // Adds the inputs of every order; returns how many of the bit-history
  // contexts have seen this bit before (at most 7).
  int predict(NeuralMixer& mixer);

  uint32_t order_hash(int k) const { return order_hash_[k]; }

 private:
  StreamContext& stream_;
  uint32_t order_hash_[17] = {};
  std::unique_ptr<ContextHistoryStore> order_store_;
  std::unique_ptr<RunHistoryStore> long_runs_[kRunStores];
};

}  // namespace tolvu

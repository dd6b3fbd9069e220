#pragma once
#include <algorithm>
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
  // contexts have seen this bit before (at most 7). Always inlined, so that the
  // model set's per-bit path folds it in as it did before this class was
  // split out of it: out of line it cost 30 more instructions a bit
  // (cachegrind, book2+news+obj2 at -5: 2.95 G against 2.66 G for the
  // model set and the order-n part together).
  int predict(NeuralMixer& mixer);

  uint32_t order_hash(int k) const { return order_hash_[k]; }

 private:
  StreamContext& stream_;
  uint32_t order_hash_[17] = {};
  std::unique_ptr<ContextHistoryStore> order_store_;
  std::unique_ptr<RunHistoryStore> long_runs_[kRunStores];
};

[[gnu::always_inline]] inline int OrderNModeler::predict(NeuralMixer& mixer) {
  const CodingState& s = stream_.coding;
  const int b = s.bit_index;
  const int c1 = s.c1();
  if (b == 0) {
    for (int k = 15; k >= 1; --k) order_hash_[k + 1] = order_hash_[k] * 257u + static_cast<uint32_t>(c1) + 1u;
    for (int k = 1; k <= 7; ++k) order_store_->set_context(order_hash_[k]);  // orders 0..6
    long_runs_[0]->record_byte(c1);
    long_runs_[0]->set_context(order_hash_[8]);  // order 7
    order_store_->set_context(order_hash_[9]);   // order 8
    long_runs_[1]->record_byte(c1);
    long_runs_[1]->set_context(order_hash_[11]);  // order 10
    long_runs_[2]->record_byte(c1);
    long_runs_[2]->set_context(order_hash_[13]);  // order 12
    order_store_->set_context(order_hash_[15]);   // order 14
  }
  const int known = std::min(order_store_->mix_into(mixer, stream_.random, s.coded_bit, b, s.partial_byte, c1), 7);
  for (auto& runs : long_runs_) mixer.add_input(runs->run_input(b, s.partial_byte));
  return known;
}

}  // namespace tolvu

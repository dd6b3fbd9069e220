#include "models/order_n_modeler.h"

#include <algorithm>

namespace tolvu {

OrderNModeler::OrderNModeler(StreamContext& stream) : stream_(stream) {
  const size_t scale = size_t{1} << stream.settings.level;
  order_store_ = std::make_unique<ContextHistoryStore>((size_t{2} << 20) * scale, kStoreContexts,
                                                       stream.settings.table_pages);
  for (auto& runs : long_runs_) runs = std::make_unique<RunHistoryStore>((size_t{64} << 10) * scale, stream.settings.table_pages);
}

int OrderNModeler::predict(NeuralMixer& mixer) {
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

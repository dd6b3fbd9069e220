/*
 * Sizes the order-n stores by level: each level doubles them, giving 2^22 for the bit-history
 * store and 2^17 for each run store at level 1.
 */
#include "models/order_n_modeler.h"

namespace tolvu {

OrderNModeler::OrderNModeler(StreamContext& stream) : stream_(stream) {
  const size_t scale = size_t{1} << stream.settings.level;
  order_store_ = std::make_unique<ContextHistoryStore>((size_t{2} << 20) * scale, kStoreContexts,
                                                       stream.settings.table_pages);
  for (auto& runs : long_runs_) {
    runs = std::make_unique<RunHistoryStore>((size_t{64} << 10) * scale, stream.settings.table_pages);
  }
}

}  // namespace tolvu

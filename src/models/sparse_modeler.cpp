#include "models/sparse_modeler.h"

#include "coder/coding_state.h"

namespace tolvu {

SparseModeler::SparseModeler(StreamContext& stream)
    : stream_(stream),
      near_store_((size_t{256} << 10) << stream_.settings.level, kNearContexts, stream_.settings.table_pages),
      single_store_((size_t{64} << 10) << stream_.settings.level, kSingleContexts, stream_.settings.table_pages) {}

int SparseModeler::predict(NeuralMixer& mixer) {
  const CodingState& s = stream_.coding;
  if (s.bit_index == 0) {
    const uint32_t recent = s.recent_bytes;
    uint32_t* x = near_contexts_;
    // The first four skip the byte before last, the last four the last byte.
    x[0] = recent & 0x00FF00FFu;
    x[1] = recent & 0xFF0000FFu;
    x[2] = s.back(1) + 256u * s.back(5);
    x[3] = s.back(1) + 256u * s.back(6);
    x[4] = recent & 0x00FFFF00u;
    x[5] = recent & 0xFF00FF00u;
    x[6] = s.back(3) + 256u * s.back(6);
    x[7] = s.back(4) + 256u * s.back(8);
    for (uint32_t v : near_contexts_) near_store_.set_context(v);
    // Equal bytes at different distances stay apart: the store mixes the
    // context number into each hash.
    for (int k = 1; k <= kSingleContexts; ++k) single_store_.set_context(s.back(k));
  }
  const int y = s.coded_bit, b = s.bit_index, p = s.partial_byte, c1 = s.c1();
  near_store_.mix_into(mixer, stream_.random, y, b, p, c1);
  single_store_.mix_into(mixer, stream_.random, y, b, p, c1);
  return 0;
}

}  // namespace tolvu

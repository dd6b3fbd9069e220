/*
 * Keeps a shift register of recent pixels for the current row and each of three rows above, and
 * packs selected bits into three indices of one state array. Each call first trains the states
 * chosen by the previous call, then shifts the registers and picks new ones.
 */
#include "models/bilevel_image_modeler.h"

#include "coder/coding_state.h"
#include "components/fixed_point.h"

namespace tolvu {

BilevelImageModeler::BilevelImageModeler(StreamContext& stream) : stream_(stream), pixel_states_(kStates) {}

int BilevelImageModeler::predict(NeuralMixer& mixer) {
  const CodingState& s = stream_.coding;
  const int y = s.coded_bit;
  // Must run before the indices change, since y is the outcome of the pixel they were chosen for.
  for (int32_t i : state_index_) pixel_states_[i] = static_cast<BitHistoryState>(next_state(pixel_states_[i], y));

  // The rows above are read one byte ahead of the pixel to be coded next,
  // so bit 8 of each register is the pixel straight above it.
  const int shift = 7 - s.bit_index;
  const int32_t pos = s.history_position;
  const auto above = [&](int32_t back) { return static_cast<uint32_t>((s.at(pos - back) >> shift) & 1); };
  rows_[0] = 2 * rows_[0] + static_cast<uint32_t>(y);
  rows_[1] = 2 * rows_[1] + above(kRowBytes - 1);
  rows_[2] = 2 * rows_[2] + above(2 * kRowBytes - 1);
  rows_[3] = 2 * rows_[3] + above(3 * kRowBytes - 1);

  const uint32_t r0 = rows_[0], r1 = rows_[1], r2 = rows_[2], r3 = rows_[3];
  // The indices occupy separate ranges: 0 to 255, 256 to 511, and 512 to 66047, which fills
  // kStates exactly. The third folds overlapping fields together with XOR.
  state_index_[0] = static_cast<int32_t>((r0 & 7) | ((r1 >> 4) & 0x38) | ((r2 >> 3) & 0xC0));
  state_index_[1] = static_cast<int32_t>(256 +
                                         ((r0 & 1) | ((r1 >> 4) & 0x3E) | ((r2 >> 2) & 0x40) | ((r3 >> 1) & 0x80)));
  state_index_[2] = static_cast<int32_t>(512 +
                                         ((r0 & 0x3F) ^ (r1 & 0x3FFE) ^ ((r2 << 2) & 0x7F00) ^ ((r3 << 5) & 0xF800)));

  for (int i = 0; i < kPixelTables; ++i) {
    const int q = pixel_tables_[i].learn_then_lookup(pixel_states_[state_index_[i]], y);
    mixer.add_input(logit(q >> 4));
  }
  return 0;
}

}  // namespace tolvu

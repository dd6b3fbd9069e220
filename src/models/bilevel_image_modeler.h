#pragma once
#include <cstdint>

#include "coder/coding_state.h"
#include "components/adaptive_probability_table.h"
#include "components/aligned_array.h"
#include "components/bit_history.h"
#include "components/neural_mixer.h"

namespace tolvu {

// One-bit-per-pixel images of 1728-pixel (216-byte) rows: each pixel is
// predicted from its neighbours in the current row and the three rows above,
// through three directly indexed bit histories.
class BilevelImageModeler {
 public:
  static constexpr int kRowBytes = 216;
  static constexpr int kStates = 66048;
  static constexpr int kPixelTables = 3;
  static constexpr int kInputs = kPixelTables;
  // The model runs only for files of exactly this size: a page of 2376 such
  // rows, the size of the one bilevel image the model was written for.
  static constexpr int32_t kImageFileSize = kRowBytes * 2376;
  static_assert(kImageFileSize == 513216);

  explicit BilevelImageModeler(StreamContext& stream);
  // Called once per coded bit; adds this model's inputs to the mixer.
  int predict(NeuralMixer& mixer);

  int32_t state_index(int i) const { return state_index_[i]; }
  BitHistoryState pixel_state(int32_t i) const { return pixel_states_[i]; }
  // row(0) is the current row so far, row(k) the row k above, eight pixels ahead.
  uint32_t row(int k) const { return rows_[k]; }

 private:
  StreamContext& stream_;
  AlignedArray<BitHistoryState> pixel_states_;
  int32_t state_index_[kPixelTables] = {};
  AdaptiveProbabilityTable pixel_tables_[kPixelTables];
  uint32_t rows_[4] = {};
};

}  // namespace tolvu

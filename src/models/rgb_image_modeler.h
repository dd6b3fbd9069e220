#pragma once
#include <cstdint>
#include <memory>

#include "coder/coding_state.h"
#include "components/context_history_store.h"
#include "components/direct_probability_table.h"
#include "components/neural_mixer.h"

namespace tolvu {

// Recognises 24-bit bitmaps (plain 54-byte header) and uncompressed
// little-endian TIFF images in the coded bytes, wherever they occur, and
// predicts their pixel bytes from the neighbours in the same colour channel.
//
// Per byte, while active (pos <= image_end):
//   L  = buf(3)      left            UL = buf(w + 3)  above left
//   U  = buf(w)      above           UR = buf(w - 3)  above right
// with w the row width in bytes; six direct tables keyed by linear
// predictions and eight hashed contexts add 6 + 48 inputs per bit.
class RgbImageModeler {
 public:
  static constexpr int kNeighbourTables = 6;
  static constexpr int kStoreContexts = 8;
  static constexpr int kInputs = kNeighbourTables + ContextHistoryStore::kInputsPerContext * kStoreContexts;

  explicit RgbImageModeler(StreamContext& stream);

  // Called once per coded bit. Returns the row width in bytes while this bit
  // is modelled as image data, else 0; it changes only at byte boundaries.
  // Outside images this is all that runs, inline in the caller: two tests
  // per bit and a header check per byte.
  int predict(NeuralMixer& mixer) {
    const int32_t pos = stream_.coding.history_position;
    if (stream_.coding.bit_index == 0) find_headers(pos);
    if (pos > image_end_) {
      row_width_ = 0;
      return 0;
    }
    return model_bit(mixer, pos);
  }

  int32_t row_width() const { return row_width_; }
  int32_t image_end() const { return image_end_; }
  int32_t tiff_start() const { return tiff_start_; }

 private:
  StreamContext& stream_;
  void find_headers(int32_t pos);
  int model_bit(NeuralMixer& mixer, int32_t pos);
  void detect_bitmap(int32_t pos);
  void detect_tiff(int32_t pos);
  void read_tiff_directory(int32_t pos);
  void set_contexts(int32_t pos);

  std::unique_ptr<DirectProbabilityTable> neighbour_tables_[kNeighbourTables];
  std::unique_ptr<ContextHistoryStore> store_;
  int32_t row_width_ = 0;
  int32_t image_end_ = 0;   // last position still modelled, inclusive
  int32_t tiff_start_ = 0;  // just after an "II*\0" signature while its header is read
};

}  // namespace tolvu

#pragma once
#include <cstdint>
#include <memory>

#include "coder/coding_state.h"
#include "components/context_history_store.h"
#include "components/direct_probability_table.h"
#include "components/neural_mixer.h"

namespace tolvu {

// Recognises raw 8-bit PGM images ("P5", maximum value 255) in the coded
// bytes, reading their text header as it goes by, and predicts each pixel
// from its neighbours in the current and the two rows above:
//
//            buf(2w+2) buf(2w+1) buf(2w) buf(2w-1) buf(2w-2)
//            buf(w+2)  NW        N       NE
//   buf(3)   buf(2)    W         x
//
// Seven direct tables and 32 hashed contexts add 7 + 192 inputs per bit.
class GrayImageModeler {
 public:
  static constexpr int kNeighbourTables = 7;
  static constexpr int kStoreContexts = 32;
  static constexpr int kInputs = kNeighbourTables + ContextHistoryStore::kInputsPerContext * kStoreContexts;

  explicit GrayImageModeler(StreamContext& stream);

  // Called once per coded bit. Returns the image width while this bit is
  // modelled as image data, else 0; it changes only at byte boundaries.
  // Outside images this is all that runs, inline in the caller: two tests
  // per bit and a signature check per byte.
  int predict(NeuralMixer& mixer) {
    const int32_t pos = stream_.coding.history_position;
    // Right after a signature nothing is modelled for the first bit.
    if (stream_.coding.bit_index == 0 && read_headers(pos)) return 0;
    if (pos > image_end_) {
      row_width_ = 0;
      return 0;
    }
    return model_bit(mixer);
  }

  int32_t row_width() const { return row_width_; }
  int32_t image_end() const { return image_end_; }
  int32_t header_start() const { return header_start_; }
  int32_t header_value_count() const { return header_value_count_; }
  int32_t header_value(int k) const { return header_values_[k]; }

 private:
  StreamContext& stream_;
  // Where the header scan stands before a step that reads a byte or tests
  // the scan's limit.
  enum class ScanStep : uint8_t { next_item, blanks, comment, token };
  struct ScanPoint {
    int32_t i = 0;
    ScanStep step = ScanStep::next_item;
    int32_t token_start = 0;
  };

  bool read_headers(int32_t pos);
  int model_bit(NeuralMixer& mixer);
  void scan_header(int32_t pos);
  void set_contexts();

  std::unique_ptr<DirectProbabilityTable> neighbour_tables_[kNeighbourTables];
  std::unique_ptr<ContextHistoryStore> store_;
  int32_t row_width_ = 0;
  int32_t image_end_ = 0;          // last position still modelled, inclusive
  int32_t header_start_ = 0;       // where the next header scan begins; 0: none pending
  int32_t header_values_[3] = {};  // width, height, maximum value
  int32_t header_value_count_ = 0;

  // The header is re-read from header_start at every byte boundary until it
  // is complete. Up to the first step that depends on how far the stream has
  // got, that re-reading repeats the previous boundary's exactly, so the scan
  // resumes there instead (valid while header_start has not moved since).
  // This reaches the same values at the same boundaries as long as the
  // pending header fits in the history ring; re-reading a longer one would
  // see bytes the ring has since overwritten, and would cost the whole
  // stretch at every byte.
  ScanPoint resume_;
  int32_t resume_header_start_ = -1;
};

}  // namespace tolvu

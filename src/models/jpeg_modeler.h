#pragma once
#include <cstdint>
#include <memory>

#include "coder/coding_state.h"
#include "components/aligned_array.h"
#include "components/neural_mixer.h"
#include "models/jpeg_coefficient_predictor.h"
#include "models/jpeg_decoder_state.h"

namespace tolvu {

// Follows baseline JPEG streams through their Huffman codes while they are
// coded: markers are recognised from the bytes already coded, the decoding
// tables are built from the stream's own table markers at the first scan
// bit, and from then on every scan bit is decoded as it goes by. The
// decoder's position is the context of the coefficient predictor.
class JpegModeler {
 public:
  // Codes of length n (1..16) of table k are first .. end - 1; the symbol of
  // code c is code value value_index + c - first.
  struct CodeRange {
    uint32_t first;
    uint32_t end;
    int32_t value_index;
  };
  static_assert(sizeof(CodeRange) == 12);

  static constexpr int kTables = 8;  // 4 x class (0 DC, 1 AC) + identifier
  static constexpr int kMaxTableMarkers = 8;
  static constexpr int kInputs = 1;  // the coefficient predictor's

  explicit JpegModeler(StreamContext& stream);

  // Called once per coded bit. Returns non-zero while scan data is coded;
  // adds kInputs to the mixer when it returns 1 from the predictor.
  int predict(NeuralMixer& mixer);

  int32_t phase() const { return phase_; }
  int32_t scan_flag() const { return scan_flag_; }
  int32_t skip_count() const { return skip_count_; }
  int32_t frame_marker_pos() const { return frame_marker_pos_; }
  int32_t scan_marker_pos() const { return scan_marker_pos_; }
  int32_t data_start() const { return data_start_; }
  int32_t table_marker_count() const { return table_marker_count_; }
  const CodeRange& code_range(int table, int length) const { return code_ranges_[16 * table + length - 1]; }
  int code_value(int i) const { return code_values_[i]; }
  const JpegDecoderState& decoder() const { return decoder_; }

 private:
  int buf(int32_t k) const { return stream_.coding.back(k); }
  // The byte at stream position i. Positions are computed in 64 bits so that
  // no sum of stream-derived numbers can overflow; the ring takes them modulo
  // its size like any other position.
  int byte_at(int64_t i) const { return stream_.coding.at(static_cast<int32_t>(static_cast<uint32_t>(i))); }

  StreamContext& stream_;
  // Each returns false when the caller is to return scan_flag at once.
  bool follow_markers();
  bool build_tables();
  bool decode_bit(int coded_bit);
  bool finish_coefficient();
  bool fail() {
    phase_ = 0;
    return false;
  }
  void start_image();

  // Stream state.
  int32_t phase_ = 0;  // 0 no JPEG, 1 header, 2 scan header seen
  int32_t scan_flag_ = 0;
  int32_t skip_count_ = 0;
  int32_t frame_marker_pos_ = 0;
  int32_t scan_marker_pos_ = 0;
  int32_t data_start_ = 0;
  AlignedArray<int32_t> table_marker_pos_;
  int32_t table_marker_count_ = 0;

  // Decoding tables of the current scan.
  AlignedArray<CodeRange> code_ranges_;
  AlignedArray<uint8_t> code_values_;

  JpegDecoderState decoder_;
  std::unique_ptr<JpegCoefficientPredictor> predictor_;
};

}  // namespace tolvu

#include "models/jpeg_modeler.h"

#include "coder/coding_state.h"

namespace tolvu {

namespace {

constexpr int kMaxValueIndex = 2047;  // last entry of the code values


}  // namespace

JpegModeler::JpegModeler(StreamContext& stream)
    : stream_(stream), table_marker_pos_(kMaxTableMarkers), code_ranges_(16 * kTables), code_values_(256 * kTables) {}

void JpegModeler::start_image() {
  phase_ = 1;
  JpegDecoderState& d = decoder_;
  d.mcu_coefs = 0;
  d.coef_index = 0;
  data_start_ = 0;
  table_marker_count_ = 0;
  frame_marker_pos_ = 0;
  scan_marker_pos_ = 0;
  skip_count_ = 0;
  d.coef_history_pos = 0;
  d.code_bits = 0;
  d.code_length = 0;
  d.symbol_length = 0;
  for (int32_t i = 0; i < 16 * kTables; ++i) code_ranges_[i] = CodeRange{0, 0, 0};
  for (int32_t& dc : d.dc_predictors) dc = 0;
  d.symbol = -1;
}

// Marker tests at a byte boundary, in order: start of image, end of scan,
// application/comment markers to pass over, scan header, Huffman table
// marker, baseline frame header, restart.
bool JpegModeler::follow_markers() {
  if (phase_ == 0 && buf(4) == 0xFF && buf(3) == 0xD8 && buf(2) == 0xFF && (buf(1) >> 4) == 0xE) start_image();
  if (phase_ == 0) return false;

  // Inside scan data only stuffed zeros and restart markers follow FF.
  if (data_start_ != 0 && buf(2) == 0xFF && buf(1) != 0x00 && (buf(1) & 0xF8) != 0xD0) return fail();

  if (data_start_ == 0 && skip_count_ == 0 && buf(4) == 0xFF && ((buf(3) >> 4) == 0xE || buf(3) == 0xFE)) {
    skip_count_ = 256 * buf(2) + buf(1) + 2;
  }

  const int32_t pos = stream_.coding.history_position;
  if (buf(5) == 0xFF && buf(4) == 0xDA) {
    const int length = 256 * buf(3) + buf(2);
    const int components = buf(1);
    if (length == 2 * components + 6 && components >= 1 && components <= 4) {
      scan_marker_pos_ = pos - 5;
      data_start_ = pos - 5 + length + 2;
      phase_ = 2;
    }
  }
  if (buf(4) == 0xFF && buf(3) == 0xC4 && table_marker_count_ < kMaxTableMarkers) {
    table_marker_pos_[table_marker_count_++] = pos - 4;
  }
  // Only a baseline frame gets decoding tables; a progressive or extended
  // JPEG is followed without being decoded.
  if (buf(4) == 0xFF && buf(3) == 0xC0) frame_marker_pos_ = pos - 4;
  if (buf(2) == 0xFF && (buf(1) & 0xF8) == 0xD0) {
    JpegDecoderState& d = decoder_;
    d.code_bits = 0;
    d.code_length = 0;
    d.symbol_length = 0;
    d.symbol = -1;
    d.coef_index = 0;
    for (int32_t& dc : d.dc_predictors) dc = 0;
  }
  return true;
}

// At the first bit of the scan data: the Huffman tables from the recorded
// table markers, then the block layout of one MCU from the frame and scan headers.
bool JpegModeler::build_tables() {
  if (table_marker_count_ == 0) return fail();
  const int64_t pos = stream_.coding.history_position;

  for (int32_t t = 0; t < table_marker_count_; ++t) {
    const int64_t p = table_marker_pos_[t];
    const int64_t end = p + 2 + 256 * byte_at(p + 2) + byte_at(p + 3);
    int64_t q = p + 4;
    if (q < end && end < pos && end < p + 2104) {
      for (int tables = 0; tables < 9; ++tables) {
        const int class_and_id = byte_at(q);
        const int table_class = class_and_id >> 4, identifier = class_and_id & 15;
        if (table_class > 1 || identifier > 3) break;
        const int k = 4 * table_class + identifier;
        for (int j = 0; j < 256; ++j) code_values_[256 * k + j] = static_cast<uint8_t>(byte_at(q + 17 + j));
        uint32_t code = 0;
        int32_t v = 256 * k;
        for (int n = 1; n <= 16; ++n) {
          const int count = byte_at(q + n);
          code_ranges_[16 * k + n - 1] = CodeRange{code, code + static_cast<uint32_t>(count), v};
          code = (code + static_cast<uint32_t>(count)) * 2;
          v += count;
        }
        if (v > kMaxValueIndex) return fail();  // more than 255 symbols
        q += 17 + (v - 256 * k);
        if (!(q < end && end < pos && end < q + 2100)) break;
      }
    }
    if (q != end) return fail();
  }

  JpegDecoderState& d = decoder_;
  d.code_bits = 0;
  d.code_length = 0;
  d.symbol_length = 0;
  d.symbol = -1;
  // Without a baseline frame header nothing is decoded, but the predictor
  // still runs on the scan.
  if (frame_marker_pos_ == 0) return false;

  const int64_t s = scan_marker_pos_, f = frame_marker_pos_;
  const int scan_components = byte_at(s + 4), frame_components = byte_at(f + 9);
  if (scan_components > 4 || frame_components > 4) return fail();

  int hmax = 0, blocks = 0;
  for (int i = 0; i < scan_components; ++i) {
    for (int j = 0; j < frame_components; ++j) {
      if (byte_at(f + 10 + 3 * j) != byte_at(s + 5 + 2 * i)) continue;
      const int sampling = byte_at(f + 11 + 3 * j);
      const int h = sampling >> 4, v = sampling & 15;
      if (h > hmax) hmax = h;
      if (h * v == 0 || blocks + h * v > JpegDecoderState::kMaxBlocks) return fail();
      for (int n = 0; n < h * v; ++n) {
        const int tables = byte_at(s + 6 + 2 * i);
        d.block_dc_table[blocks] = tables >> 4;
        d.block_ac_table[blocks] = tables & 15;
        if (d.block_dc_table[blocks] > 3 || d.block_ac_table[blocks] > 3) return fail();
        d.block_component[blocks] = i;
        ++blocks;
      }
    }
  }
  if (hmax < 1 || hmax > 10) return fail();

  const int width = 256 * byte_at(f + 7) + byte_at(f + 8);
  const int height = 256 * byte_at(f + 5) + byte_at(f + 6);
  stream_.report->note(format_message("JPEG %dx%d ", width, height));
  d.mcus_per_row = (width - 1) / (8 * hmax) + 1;
  d.mcu_coefs = 64 * blocks;
  d.mcu_column = 0;
  return true;
}

// One coded bit into the current coefficient's code: the Huffman code first,
// then its extra bits. Bytes that follow FF (stuffed zeros, marker codes) are
// not decoded.
bool JpegModeler::decode_bit(int y) {
  if ((stream_.coding.bit_index == 0 ? buf(2) : buf(1)) == 0xFF) return true;
  JpegDecoderState& d = decoder_;
  if (d.code_length > 32) return fail();
  ++d.code_length;
  d.code_bits = 2 * d.code_bits + static_cast<uint32_t>(y);

  if (d.symbol < 0) {
    if (d.code_length > 16) return fail();
    const int ac = (d.coef_index & 63) != 0 ? 1 : 0;
    const int32_t block = d.coef_index >> 6;
    if (block < 0 || block >= JpegDecoderState::kMaxBlocks) return fail();
    const int32_t identifier = ac ? d.block_ac_table[block] : d.block_dc_table[block];
    if (identifier < 0 || identifier > 3) return fail();
    const CodeRange& r = code_ranges_[16 * (4 * ac + identifier) + d.code_length - 1];
    if (r.first > r.end || r.value_index < 0 || r.value_index > kMaxValueIndex) return fail();
    if (d.code_bits < r.end) {
      if (d.code_bits < r.first) return fail();
      const int64_t i = int64_t{r.value_index} + (d.code_bits - r.first);
      if (i > kMaxValueIndex) return fail();
      d.symbol = code_values_[static_cast<int32_t>(i)];
      d.symbol_length = d.code_length;
    }
  }
  if (d.symbol >= 0 && d.symbol_length + (d.symbol & 15) == d.code_length) return finish_coefficient();
  return true;
}

// A complete code with its extra bits: advance to the next coefficient and
// record one byte per coefficient passed (zigzag order, 64 per block).
bool JpegModeler::finish_coefficient() {
  JpegDecoderState& d = decoder_;
  const int size = d.symbol & 15, run = d.symbol >> 4;
  d.code_hash = combine_hash(d.code_bits, static_cast<uint32_t>(d.code_length));
  d.symbols[2] = d.symbols[1];
  d.symbols[1] = d.symbols[0];
  d.symbols[0] = d.symbol;

  if ((d.coef_index & 63) != 0) {
    if (d.symbol == 0) {  // end of block
      d.coef_index = (d.coef_index + 63) & ~63;
      if (d.coef_index < 0 || d.coef_index > d.mcu_coefs || d.coef_index > JpegDecoderState::kMaxMcuCoefs) {
        return fail();
      }
      while (d.coef_history_pos & 63) d.append_history(0);
    } else {
      if (size > 10 || ((d.coef_index + run) >> 6) != (d.coef_index >> 6)) return fail();
      d.coef_index += run + 1;
      for (int r = run; r >= 1; --r) d.append_history(static_cast<uint32_t>((r << 4) | size));
      // The size with the two leading extra bits (for size 1 the one bit lands in bit 1).
      d.append_history(static_cast<uint32_t>(size << 4) | 0x0C | (((d.code_bits << 2) >> size) & 3));
      d.size_sum += size;
    }
  } else {
    const int dc_size = d.symbol;
    if (dc_size > 11) return fail();
    ++d.coef_index;
    // The difference, sign-extended as baseline JPEG codes it.
    int32_t x = static_cast<int32_t>(d.code_bits & ((uint32_t{1} << dc_size) - 1));
    if (dc_size > 0 && x < (1 << (dc_size - 1))) x = x - (1 << dc_size) + 1;
    const int32_t comp = d.block_component[d.coef_index >> 6];
    if (comp < 0 || comp > 3) return fail();
    // Wrapping sums: a damaged stream may add differences without bound.
    d.dc_predictors[comp] = static_cast<int32_t>(static_cast<uint32_t>(d.dc_predictors[comp]) +
                                                 static_cast<uint32_t>(x));
    d.last_dc = d.dc_predictors[comp];
    if (d.coef_history_pos & 63) return fail();
    d.append_history(static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(d.last_dc) + 1023u) >> 3));
    d.size_sum_history[2] = d.size_sum_history[1];
    d.size_sum_history[1] = d.size_sum_history[0];
    d.size_sum_history[0] = d.size_sum;
    d.size_sum = dc_size;
  }

  if (d.coef_index < 0 || d.coef_index > d.mcu_coefs) return fail();
  if (d.coef_index == d.mcu_coefs) {
    d.coef_index = 0;
    if (++d.mcu_column == d.mcus_per_row) d.mcu_column = 0;
  }
  d.code_bits = 0;
  d.code_length = 0;
  d.symbol_length = 0;
  d.symbol = -1;
  return true;
}

// Per bit:
//   1. at a byte boundary scan_flag records whether scan data is being coded;
//      outside a JPEG only byte boundaries are looked at
//   2. application and comment markers are passed over without tests
//   3. marker tests (byte boundaries only)
//   4. the decoding tables, after the first bit of the scan data
//   5. the bit just coded goes into the Huffman decoder
//   6. the coefficient predictor adds its input from the scan header on
int JpegModeler::predict(NeuralMixer& mixer) {
  const int b = stream_.coding.bit_index;
  if (b == 0) {
    scan_flag_ = phase_ == 2 ? 1 : 0;
  } else if (phase_ == 0) {
    return scan_flag_;
  }

  if (b == 0 && skip_count_ > 0) --skip_count_;
  if (skip_count_ > 0) return scan_flag_;

  if (b == 0 && !follow_markers()) return scan_flag_;
  if (stream_.coding.history_position == data_start_ && b == 1 && !build_tables()) return scan_flag_;
  if (decoder_.mcu_coefs != 0 && !decode_bit(stream_.coding.coded_bit)) return scan_flag_;

  if (phase_ != 0 && data_start_ != 0) {
    if (!predictor_) predictor_ = std::make_unique<JpegCoefficientPredictor>(stream_);
    predictor_->predict(decoder_, stream_.coding.coded_bit, mixer);
    return 1;
  }
  return scan_flag_;
}

}  // namespace tolvu

#pragma once
#include <cstdint>

#include "components/aligned_array.h"

namespace tolvu {

// Where the Huffman decoder of the JPEG model stands, and what it has seen of
// the coefficients so far. The parser and decoder (JpegModeler) write it; the
// coefficient predictor only reads it, once per coded bit.
struct JpegDecoderState {
  static constexpr int kMaxBlocks = 10;  // blocks per MCU
  static constexpr int kMaxMcuCoefs = 64 * kMaxBlocks;
  static constexpr uint32_t kHistorySize = 131072;  // coefficient bytes kept

  JpegDecoderState() : coef_history(static_cast<int32_t>(kHistorySize)) {}

  // The coefficient byte k places back (k = 1 is the last one written).
  uint8_t history(uint32_t k) const {
    return coef_history[static_cast<int32_t>((coef_history_pos - k) & (kHistorySize - 1))];
  }
  void append_history(uint32_t x) {
    coef_history[static_cast<int32_t>(coef_history_pos & (kHistorySize - 1))] = static_cast<uint8_t>(x);
    ++coef_history_pos;
  }

  // MCU layout, one entry per block in coding order.
  int32_t block_dc_table[kMaxBlocks] = {};
  int32_t block_ac_table[kMaxBlocks] = {};
  int32_t block_component[kMaxBlocks] = {};  // index within the scan header
  int32_t mcu_coefs = 0;                     // 64 x blocks per MCU; 0: nothing is decoded
  int32_t mcus_per_row = 0;
  int32_t mcu_column = 0;

  // The coefficient being decoded: 64 x block + zigzag position.
  int32_t coef_index = 0;
  uint32_t code_bits = 0;  // Huffman code, then extra bits; newest in bit 0
  int32_t code_length = 0;
  int32_t symbol = -1;  // -1 while the Huffman code is incomplete
  int32_t symbol_length = 0;
  int32_t dc_predictors[4] = {};
  int32_t last_dc = 0;

  // One byte per coefficient, 64 per block, zigzag order. The counter wraps
  // modulo 2^32, a multiple of the ring size, so positions stay exact.
  AlignedArray<uint8_t> coef_history;
  uint32_t coef_history_pos = 0;
  uint32_t code_hash = 0;            // hash of the last complete coefficient code
  int32_t symbols[3] = {};           // last three symbols, newest first
  int32_t size_sum = 0;              // sizes of the current block's coefficients
  int32_t size_sum_history[3] = {};  // size_sum of the previous blocks
};

}  // namespace tolvu

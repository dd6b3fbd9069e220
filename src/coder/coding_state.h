#pragma once
#include <cstdint>

#include "components/aligned_array.h"
#include "components/lagged_random.h"
#include "platform/report.h"
#include "tolvu/filter_type.h"

namespace tolvu {

// What every model reads about the stream coded so far. Only
// BitPredictor writes it (the coded bit, then the bit's effect on the
// partial byte and the history); the codec sizes the history once.
struct CodingState {
  int coded_bit = 0;
  int partial_byte = 1;       // bits of the current byte behind a leading 1
  int bit_index = 0;          // bits of the current byte already coded, 0..7
  uint32_t recent_bytes = 0;  // last four whole bytes, newest in bits 0..7
  int32_t history_position = 0;
  AlignedArray<uint8_t> history;  // ring of every coded byte
  uint32_t history_mask = 0;

  // The byte k positions back (k = 1 is the last whole byte).
  uint8_t back(int32_t k) const {
    return history[static_cast<int32_t>((static_cast<uint32_t>(history_position) - static_cast<uint32_t>(k)) &
                                        history_mask)];
  }
  // The byte at absolute position pos, read through the ring mask.
  uint8_t at(int32_t pos) const { return history[static_cast<int32_t>(static_cast<uint32_t>(pos) & history_mask)]; }
  int c1() const { return static_cast<int>(recent_bytes & 0xFF); }
  int c2() const { return static_cast<int>((recent_bytes >> 8) & 0xFF); }
  int c3() const { return static_cast<int>((recent_bytes >> 16) & 0xFF); }

  // Appends one coded bit: the partial byte grows, and a completed byte
  // goes into the history and recent_bytes.
  void record_bit(int y) {
    coded_bit = y;
    partial_byte = partial_byte * 2 + y;
    if (partial_byte >= 256) {
      history[static_cast<int32_t>(static_cast<uint32_t>(history_position) & history_mask)] =
          static_cast<uint8_t>(partial_byte);
      history_position += 1;
      recent_bytes = (recent_bytes << 8) + static_cast<uint32_t>(partial_byte - 256);
      partial_byte = 1;
    }
    bit_index = (bit_index + 1) & 7;
  }

  void resize_history(int32_t size, Pages pages = Pages::huge) {
    history.resize(size, pages);
    history_mask = static_cast<uint32_t>(size - 1);
  }
};

// Per-run and per-file settings that the driver and the filters set and the
// models read.
struct StreamSettings {
  int level = 4;                                      // from the archive's first line
  FilterType current_filter_type = FilterType::none;  // of the bytes being coded
  int32_t current_file_size = 0;                      // header size of the file being coded
  Pages table_pages = Pages::huge;                    // for the tables sized by the level
};

// Everything the models of one coded stream read and draw from. The codec
// owns one; every model holds a reference to it, so two streams coded at
// once never see each other's bits.
struct StreamContext {
  CodingState coding;
  StreamSettings settings;
  // Bit-history updates draw from it, so the order of every draw is part of
  // the archive format.
  LaggedRandom random;
  // Where models say what they found (an image's dimensions, say); never
  // null, the codec points it at its caller's report.
  Report* report = nullptr;
};

}  // namespace tolvu

#include "models/word_modeler.h"

#include <algorithm>

#include "coder/coding_state.h"

namespace tolvu {

WordModeler::WordModeler(StreamContext& stream)
    : stream_(stream), store_((size_t{2} << 20) << stream_.settings.level, kContexts, stream_.settings.table_pages) {}

int WordModeler::predict(NeuralMixer& mixer) {
  const CodingState& s = stream_.coding;
  if (s.bit_index == 0) set_contexts();
  store_.mix_into(mixer, stream_.random, s.coded_bit, s.bit_index, s.partial_byte, s.c1());
  return 0;
}

void WordModeler::set_contexts() {
  const CodingState& s = stream_.coding;
  const int32_t pos = s.history_position;
  const uint32_t c1 = static_cast<uint32_t>(s.c1());
  uint32_t c = c1;
  if (c >= 'A' && c <= 'Z') c += 32;

  if ((c >= 'a' && c <= 'z') || c >= 128) {
    words_[0] = words_[0] * 1052u + c;
    letters_ = letters_ * 15952u + c;
  } else if (words_[0] != 0) {
    // Each step back scales the hash, so the same word in two positions of
    // the word list gives two different contexts.
    words_[4] = words_[3] * 11u;
    words_[3] = words_[2] * 7u;
    words_[2] = words_[1] * 5u;
    words_[1] = words_[0] * 3u;
    words_[0] = 0;
  }
  if (c == 10) {
    newline_before_ = last_newline_;
    last_newline_ = pos - 1;
  }

  const uint32_t column = static_cast<uint32_t>(std::min<int64_t>(int64_t{pos} - last_newline_, 255));
  const uint32_t above = s.at(static_cast<int32_t>(static_cast<uint32_t>(newline_before_) + column));
  const uint32_t h = words_[0] * 271u + c1;
  const bool text = stream_.settings.current_filter_type == FilterType::text;
  // Before the first newline there is no line above to align with; WRT text
  // turns most line breaks into spaces, so there word pairs take those two
  // slots until a line break has been seen.
  const bool no_line_above = text && newline_before_ == -3;

  uint32_t* x = contexts_;
  x[0] = h;
  x[1] = words_[0];
  x[2] = h + words_[1];
  x[3] = words_[1] * 17u + words_[0];
  x[4] = h + words_[1] + words_[2];
  x[5] = letters_ & 0xFFFF;
  x[6] = letters_ & 0xFFFFF;
  x[7] = text ? h + words_[2] : s.back(3) + 256u * s.back(4);
  x[8] = text ? h + words_[3] : s.back(1) + 256u * s.back(3) + 65536u * s.back(5);
  x[9] = text ? h + words_[4] : s.back(2) + 256u * s.back(4) + 65536u * s.back(6);
  x[10] = no_line_above ? h + words_[1] + words_[3] : 256u * column + above;
  x[11] = no_line_above ? h + words_[2] + words_[3] : 256u * c1 + above;
  x[12] = 256u * column + c1;
  x[13] = column;
  for (uint32_t v : contexts_) store_.set_context(v);
}

}  // namespace tolvu

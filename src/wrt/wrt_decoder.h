#pragma once
#include <cstdint>
#include <cstdio>

#include "wrt/eol_range_coder.h"

namespace tolvu {

class Filter;
class WordTransform;

// Turns a WRT stream back into text, one token at a time into a small
// buffer that next_byte hands out. The stream must sit in a seekable file
// (source.temp_file) because its side stream and their length come last.
class WrtDecoder {
 public:
  explicit WrtDecoder(WordTransform& engine);

  // Forget the current stream; the next call of next_byte starts a new one.
  void reset() { state_ = State::not_started; }
  // The next byte of the decoded file, -1 when there is none.
  int next_byte(Filter& source);

 private:
  enum class State { not_started, decoding, finished };
  static constexpr int kEnd = -1;     // end of the body
  static constexpr int kNoChar = -2;  // nothing held
  static constexpr int kOutputSize = 4096;

  void start_decoding(Filter& source);
  bool read_header(std::FILE* file, Filter& source);
  int next_body_byte();
  void decode_token();
  void decode_codeword(int lead);
  void plain_byte(int c);
  void emit_char(int c);
  void write_output(int c);
  void put(int c) {
    if (output_fill_ < kOutputSize) output_[output_fill_++] = static_cast<uint8_t>(c);
  }
  int upper_row0(int c) const;

  WordTransform& engine_;
  Filter* source_ = nullptr;
  State state_ = State::not_started;
  uint8_t output_[kOutputSize] = {};
  int output_position_ = 0;
  int output_fill_ = 0;

  // Options of the stream.
  bool utf8_ = false, line_start_space_ = false, eol_coding_ = false, pure_text_ = false, dictionary_ = false;
  int row_ = 0;

  int current_ = kEnd;
  int64_t body_length_ = 0;
  int64_t body_read_ = 0;
  int held_ = kNoChar;
  int prev_ = 0;
  int last_emitted_ = kNoChar;
  bool capitalise_next_ = false;
  int capitals_mode_ = 0;  // 0 off, 2 just set, 1 inside a word in capitals
  int32_t raw_countdown_ = 0;
  int32_t raw_window_ = 0;
  int64_t non_text_count_ = 0;

  int64_t chars_emitted_ = 0;  // Q
  int64_t line_start_ = -1;    // T
  int eol_type_ = 0;
  bool reset_flag_ = true;
  EolRangeDecoder side_stream_;
};

}  // namespace tolvu

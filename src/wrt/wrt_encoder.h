#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/file_io.h"
#include "wrt/eol_range_coder.h"

namespace tolvu {

class WordTransform;

// The longest stream the encoder writes for size input bytes. The reader
// (line-start spaces) adds at most one character per input byte, so there
// are at most 2 size characters; each costs at most 4 body bytes (a one-letter
// word with its case flag and end-of-capitals mark, or punctuation with its
// dropped-space pair), and at most one line-break decision, which the side
// stream codes in at most 2 bytes (its counts keep every probability above
// 1/32772). The header, with both dictionary stems, is at most 519 bytes,
// the side stream's length and flush a few more. A stream announcing more is
// damaged.
constexpr int64_t largest_wrt_stream(int64_t size) { return 12 * size + 1024; }

// Writes WRT streams: header, body and side stream. Words become
// codewords or lower-case literals behind case flags, special bytes are
// escaped, and punctuation and line breaks are rewritten.
class WrtEncoder {
 public:
  explicit WrtEncoder(WordTransform& engine) : engine_(engine) {}

  // Writes the stream of the size bytes of input (from its current
  // position) to output, from its current position, with the options and
  // dictionary choice that detection left. Afterwards output is positioned
  // at the end of the stream.
  void encode_stream(std::FILE* input, std::FILE* output, int32_t size);

 private:
  static constexpr int kNoChar = -2;     // nothing pending
  static constexpr int kTwoSpaces = -3;  // a line began with two spaces
  static constexpr int kWordLimit = 1023;

  void encode_body();
  int read_raw();
  int read_char();
  void encode_word();
  void write_literal(const uint8_t* letters, int length);
  void write_codeword(int32_t number);
  // The number of a dictionary word, 0 when it is none or has no codeword.
  int32_t find_word(const uint8_t* letters, int length, uint32_t hash) const;
  void put(int c) { platform::write_byte(c, output_); }
  void line_break_stage(int& c, int c2);

  WordTransform& engine_;
  std::FILE* input_ = nullptr;
  std::FILE* output_ = nullptr;
  int32_t size_ = 0;

  // Reader.
  int pending_ = kNoChar;
  int last_raw_ = kNoChar;
  bool at_end_ = false;
  bool restart_ = false;

  // Options of the current pass.
  bool utf8_ = false, capitals_ = false, surroundings_ = false, line_start_space_ = false;
  bool eol_coding_ = false, pure_text_ = false, dictionary_ = false, try_shorter_ = false;
  int row_ = 0;

  // Body.
  uint8_t word_[kWordLimit + 1] = {};
  int word_length_ = 0;
  int word_case_ = 0;  // 0 lower case, 1 capitalised, 2 capitals
  int prev_ = 0;
  int32_t raw_countdown_ = 0;
  int32_t raw_window_ = 0;
  int64_t non_text_count_ = 0;

  // Line breaks.
  int64_t chars_read_ = 0;  // P
  int64_t line_start_ = 0;  // S
  int eol_type_ = 0;
  bool reset_flag_ = true;
  EolRangeEncoder side_stream_;
};

}  // namespace tolvu

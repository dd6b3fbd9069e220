#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/file_io.h"

namespace tolvu {

enum class CoderMode { compress = 0, decompress = 1 };

// Carry-less 32-bit binary arithmetic coder. The range [x1, x2] is split in
// proportion to pr with two multiplications (no 64-bit product); bytes leave
// as soon as the top bytes of x1 and x2 agree. At level 0 bytes pass through
// verbatim and no prediction is made.
//
// Prediction gives the probability of the next bit: after every coded bit
// the coder calls next(bit) and codes the next bit with what it returns.
//
// The decoder reads a complete stream exactly three bytes past its flush
// byte at levels 1..9 (their values do not matter, they are taken as 0xFF),
// and not at all at level 0. Reading further means the stream was cut, or
// damaged into asking for more than was written: overrun() says so, and the
// caller stops. The stream ends where input_limit says (bytes from the
// decoder's start; the end of the archive when negative).
template <typename Prediction>
class BasicArithmeticCoder {
 public:
  static constexpr int kLookAhead = 3;

  BasicArithmeticCoder(Prediction& prediction, CoderMode mode, std::FILE* archive, int level, int64_t input_limit = -1)
      : prediction_(prediction), mode_(mode), archive_(archive), level_(level), input_left_(input_limit) {
    if (level_ > 0 && mode_ == CoderMode::decompress) {
      for (int i = 0; i < 4; ++i) x_ = (x_ << 8) + static_cast<uint32_t>(read_input() & 0xFF);
    }
  }

  void encode_bit(int bit) { code(bit); }
  int decode_bit() { return code(-1); }

  void encode_byte(int c) {
    if (level_ == 0) {
      platform::write_byte(c, archive_);
      ++bytes_out_;
      return;
    }
    for (int i = 7; i >= 0; --i) code((c >> i) & 1);
  }

  int decode_byte() {
    if (level_ == 0) return read_input();
    int c = 0;
    for (int i = 0; i < 8; ++i) c = c + c + code(-1);
    return c;
  }

  void flush() {
    if (mode_ == CoderMode::compress && level_ > 0) {
      platform::write_byte(static_cast<int>(x1_ >> 24), archive_);
      ++bytes_out_;
    }
  }

  // True once the decoder has read past the end a complete stream allows.
  bool overrun() const { return overrun_; }
  // Bytes written so far (compressing): positions without asking the file,
  // which may be a pipe.
  int64_t bytes_written() const { return bytes_out_; }
  // Bytes read past the end of the stream so far.
  int bytes_past_end() const { return past_end_; }
  // Decoding, once the last bit of a stream is decoded: true when the byte
  // the decoder holds first is the one the encoder flushes here (the top
  // byte of the range's low end). The bytes it read before are those an
  // encoder writes as the same bits go by, so a stream that decoded to its
  // end and also ends so is exactly what encoding its data gives; a stream
  // cut in its last bytes decodes to an end without its flush byte, where
  // encoding the decoded data would write something else. Always true at
  // level 0, which flushes nothing.
  bool ends_with_flush_byte() const { return level_ == 0 || (x_ >> 24) == (x1_ >> 24); }

  int probability() const { return pr_; }
  void set_probability(int pr) { pr_ = pr; }
  uint32_t low() const { return x1_; }
  uint32_t high() const { return x2_; }
  void set_range(uint32_t x1, uint32_t x2) {
    x1_ = x1;
    x2_ = x2;
  }

 private:
  // The next byte of the stream; past its end 0xFF at levels 1..9 (-1 at
  // level 0), counted.
  int read_input() {
    int c = EOF;
    if (input_left_ != 0) {
      c = platform::read_byte(archive_);
      if (input_left_ > 0 && c != EOF) --input_left_;
    }
    if (c != EOF) return c;
    past_end_ += 1;
    if (past_end_ > (level_ > 0 ? kLookAhead : 0)) overrun_ = true;
    return level_ > 0 ? 255 : -1;
  }

  // bit < 0 means decode. Returns the bit coded.
  inline int code(int bit) {
    const uint32_t p = static_cast<uint32_t>(pr_ + (pr_ < 2048 ? 1 : 0));
    const uint32_t r = x2_ - x1_;
    const uint32_t xmid = x1_ + (r >> 12) * p + (((r & 0xFFF) * p) >> 12);
    const int y = bit >= 0 ? bit : (x_ <= xmid ? 1 : 0);
#ifdef TOLVU_TRACE
    std::fprintf(stderr, "%d %d %d %d\n", prediction_.coding().history_position, prediction_.coding().bit_index, y,
                 pr_);
#endif
    if (y) {
      x2_ = xmid;
    } else {
      x1_ = xmid + 1;
    }
    pr_ = prediction_.next(y);
    while (((x1_ ^ x2_) & 0xFF000000u) == 0) {
      if (mode_ == CoderMode::compress) {
        platform::write_byte(static_cast<int>(x2_ >> 24), archive_);
        ++bytes_out_;
      } else {
        x_ = (x_ << 8) | static_cast<uint32_t>(read_input() & 0xFF);
      }
      x1_ <<= 8;
      x2_ = (x2_ << 8) | 0xFF;
    }
    return y;
  }

  Prediction& prediction_;
  int pr_ = 2048;
  CoderMode mode_;
  std::FILE* archive_;
  int level_;
  uint32_t x1_ = 0;
  uint32_t x2_ = 0xFFFFFFFFu;
  uint32_t x_ = 0;
  int64_t input_left_;  // negative: up to the end of the archive
  int past_end_ = 0;
  bool overrun_ = false;
  int64_t bytes_out_ = 0;
};

}  // namespace tolvu

#pragma once
#include <cstdint>
#include <cstdio>

#include "models/bit_predictor.h"
#include "tolvu/filter_type.h"

namespace tolvu {

// A per-file preprocessing filter. encode writes the whole filtered stream
// of a source file to temp_file; decode returns the source one byte per call,
// pulling filtered bytes on demand through next_filtered_byte, from
// temp_file when set (the compressor's trial) or from the coder (extraction).
class Filter {
 public:
  explicit Filter(ArithmeticCoder* coder) : coder(coder) {}
  virtual ~Filter() = default;
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  virtual void encode(std::FILE* source, int32_t size) = 0;
  // The next source byte 0..255, or -1 when the filtered stream cannot
  // deliver it (truncated archive, damaged stream).
  virtual int decode() = 0;

  int next_filtered_byte() {
    bytes_consumed += 1;
    if (temp_file) {
      const int c = platform::read_byte(temp_file);
      return c == EOF ? -1 : c;
    }
    const int c = coder->decode_byte();
    // Past the end of a cut stream nothing is data any more.
    return coder->overrun() ? -1 : c;
  }

  // True once the coded stream has been read past its end (cut or damaged),
  // or the filtered stream has said something its encoder never writes:
  // nothing more of the coded stream can be decoded in step.
  bool stream_overrun() const { return stream_damaged || (coder && coder->overrun()); }
  bool stream_damaged = false;

  ArithmeticCoder* coder;
  std::FILE* temp_file = nullptr;
  int32_t bytes_consumed = 0;
  // Extraction: the header's size of the file. Its stream cannot be longer
  // than what the encoder makes of that many bytes; one that says so is
  // damaged. Negative: unknown (the compressor's trial).
  int32_t expected_size = -1;
};

}  // namespace tolvu

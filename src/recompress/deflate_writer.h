#pragma once
#include <cstdint>
#include <span>

#include "recompress/bit_writer.h"
#include "recompress/deflate_stream.h"
#include "recompress/huffman_code.h"

namespace tolvu::recompress {

// Writes blocks bit for bit from their descriptions and tokens. Every call
// returns false when what it was given cannot be written as described (a
// header that does not read back, a symbol without a code, padding that does
// not fit): the description came from a recipe that may be damaged.
class DeflateWriter {
 public:
  explicit DeflateWriter(BitWriter& out) : out_(out) {}

  bool stored(const Block& block, std::span<const uint8_t> bytes);
  // The block header, and the codes its tokens will use.
  bool begin_compressed(const Block& block);
  bool token(Token token, uint8_t literal);
  bool end_compressed();
  // The bits after the last block, up to its last byte.
  bool finish(uint8_t end_padding);

 private:
  bool padding(uint8_t value);

  BitWriter& out_;
  HuffmanCode literals_;
  HuffmanCode distances_;
};

}  // namespace tolvu::recompress

/*
 * Turns block descriptions and tokens back into deflate bits on a shared BitWriter. A compressed
 * block takes begin_compressed(), which writes the header and loads the two codes, then token()
 * for each literal or match, then end_compressed(); stored() writes a stored block in one call,
 * and finish() fills the last byte. Some checks come after bits have gone out, so a false return
 * can leave part of a block in the output.
 */
#include "recompress/deflate_writer.h"

#include "recompress/bit_reader.h"
#include "recompress/deflate_tables.h"
#include "recompress/dynamic_header.h"

namespace tolvu::recompress {

namespace {

void put_symbol(BitWriter& out, const HuffmanCode& code, unsigned symbol) {
  out.bits(code.code(symbol), code.length(symbol));
}

}  // namespace

bool DeflateWriter::padding(uint8_t value) {
  // The value must fit in the bits missing from the current byte: with 3 missing, 5 fits, but 8 is
  // refused because 8 >> 3 is 1. With none missing, only 0 passes.
  const unsigned count = out_.to_byte_boundary();
  if ((value >> count) != 0) return false;
  out_.bits(value, count);
  return true;
}

bool DeflateWriter::stored(const Block& block, std::span<const uint8_t> bytes) {
  if (bytes.size() != block.stored_length || block.stored_length > 0xFFFFu) return false;
  out_.bit(block.final ? 1 : 0);
  out_.bits(0, 2);
  if (!padding(block.padding)) return false;
  out_.bits(block.stored_length, 16);
  out_.bits(block.stored_length ^ 0xFFFFu, 16);
  out_.bytes(bytes.data(), bytes.size());
  return !out_.failed();
}

bool DeflateWriter::begin_compressed(const Block& block) {
  out_.bit(block.final ? 1 : 0);
  out_.bits(static_cast<uint32_t>(block.type), 2);
  if (block.type == BlockType::fixed) {
    fixed_codes(literals_, distances_);
    return !out_.failed();
  }
  if (block.type != BlockType::dynamic || block.header.size() != (size_t{block.header_bits} + 7) / 8) return false;
  // The header must read back as exactly the bits it claims, with nothing
  // set past them, so that a damaged copy cannot pass for another.
  BitReader header(block.header);
  if (!read_dynamic_header(header, literals_, distances_) || header.overrun() ||
      header.position() != block.header_bits) {
    return false;
  }
  unsigned rest = 0;
  if (header.to_byte_boundary(rest) != 0) return false;
  for (uint32_t i = 0; i < block.header_bits; ++i) out_.bit((block.header[i / 8] >> (i % 8)) & 1u);
  return !out_.failed();
}

bool DeflateWriter::token(Token token, uint8_t literal) {
  if (token.length == 0) {
    if (literals_.length(literal) == 0) return false;
    put_symbol(out_, literals_, literal);
    return true;
  }
  if (token.length < kMinMatch || token.length > kMaxMatch || token.distance == 0 || token.distance > kMaxDistance) {
    return false;
  }
  const unsigned length_index = length_code(token.length);
  const unsigned distance_index = distance_code(token.distance);
  // Both codes are checked before the first bit goes out, so a refused match leaves nothing half
  // written.
  if (literals_.length(257 + length_index) == 0 || distances_.length(distance_index) == 0) return false;
  put_symbol(out_, literals_, 257 + length_index);
  // A length of 230 has index 27 and base 227, so its extra bits hold 3.
  out_.bits(token.length - kLengthBase[length_index], kLengthExtra[length_index]);
  put_symbol(out_, distances_, distance_index);
  out_.bits(token.distance - kDistanceBase[distance_index], kDistanceExtra[distance_index]);
  return true;
}

bool DeflateWriter::end_compressed() {
  // This symbol needs no length check: the fixed codes include it, and a dynamic header without it
  // was refused.
  put_symbol(out_, literals_, kEndOfBlock);
  return !out_.failed();
}

bool DeflateWriter::finish(uint8_t end_padding) { return padding(end_padding) && !out_.failed(); }

}  // namespace tolvu::recompress

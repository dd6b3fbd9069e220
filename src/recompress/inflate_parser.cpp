/*
 * Takes a raw deflate stream apart into blocks, tokens and, when a buffer is given, the inflated
 * bytes. The caller repeats next(), which reads a three-bit block header and hands the rest to
 * stored() or compressed(); both advance the same bit reader and the same running raw size. That
 * size, not the buffer, is what distances and limits are checked against, so a walk without a
 * buffer accepts and refuses the same streams. parse_deflate() runs the loop to its end and keeps
 * the result only if the parser reached the final block.
 */
#include "recompress/inflate_parser.h"

#include <algorithm>

#include "recompress/deflate_tables.h"
#include "recompress/dynamic_header.h"
#include "recompress/huffman_code.h"

namespace tolvu::recompress {

bool BlockParser::next(Block& block, TokenList& tokens) {
  // The final block itself returns true; only the call after it returns false. After a refusal,
  // whatever the block had already appended to tokens and raw stays there.
  if (ended_ || failed_) return false;
  if (report_ && report_->aligned_block && blocks_ > 0 && in_.position() % 8 == 0) {
    report_->aligned_block(in_.position() / 8);
  }
  block = Block{};
  block.final = in_.bit() != 0;
  const unsigned type = in_.bits(2);
  // Type 3 has no BlockType value, so it must be refused before the cast.
  bool ok = !in_.overrun() && type != 3;
  if (ok) {
    block.type = static_cast<BlockType>(type);
    ok = block.type == BlockType::stored ? stored(block) : compressed(block, tokens);
  }
  if (ok && block.final) ok = finish();
  failed_ = !ok;
  blocks_ += 1;
  if (report_) {
    // With all of a 10-byte input read, position / 8 + 1 is 11, hence the min.
    report_->walked_bytes = std::min(data_.size(), in_.position() / 8 + 1);
    report_->raw_bytes = raw_size_;
    report_->over_limit = over_limit_;
  }
  return ok;
}

bool BlockParser::finish() {
  unsigned count = 0;
  end_padding_ = static_cast<uint8_t>(in_.to_byte_boundary(count));
  if (in_.overrun()) return false;
  stream_bytes_ = in_.position() / 8;
  ended_ = true;
  return true;
}

bool BlockParser::within_limits(size_t raw_size) {
  // An inflate bomb shows as data growing far faster than the stream is read.
  // raw_size / max_expansion <= read, as raw_size < (read + 1) * max_expansion
  // (no division a token; a product past SIZE_MAX is above any size).
  const size_t read = in_.position() / 8 + 1;
  // The middle test must come before the product, which could otherwise wrap. With max_expansion
  // 1000 and 2,000,000 raw bytes, read = 2000 passes (2,001,000) and read = 1999 is refused, the
  // product being only equal.
  const bool within = raw_size <= limits_.max_raw_bytes && (raw_size <= kExpansionFloor || read + 1 > most_read_ ||
                                                            raw_size < (read + 1) * limits_.max_expansion);
  over_limit_ = over_limit_ || !within;
  return within;
}

bool BlockParser::stored(Block& block) {
  unsigned count = 0;
  block.padding = static_cast<uint8_t>(in_.to_byte_boundary(count));
  const uint32_t length = in_.bits(16);
  const uint32_t complement = in_.bits(16);
  if (in_.overrun() || (length ^ 0xFFFFu) != complement) return false;
  // Checked before the subspan and the insert below, which rely on length bytes being there.
  if (in_.bits_left() / 8 < length || !within_limits(raw_size_ + length)) return false;
  block.stored_length = length;
  if (raw_) {
    const auto bytes = data_.subspan(in_.position() / 8, length);
    raw_->insert(raw_->end(), bytes.begin(), bytes.end());
  }
  in_.skip_bytes(length);
  raw_size_ += length;
  return true;
}

bool BlockParser::compressed(Block& block, TokenList& tokens) {
  HuffmanCode literals;
  HuffmanCode distances;
  if (block.type == BlockType::fixed) {
    fixed_codes(literals, distances);
  } else {
    const size_t start = in_.position();
    if (!read_dynamic_header(in_, literals, distances) || in_.overrun()) return false;
    block.header_bits = static_cast<uint32_t>(in_.position() - start);
    copy_bits(start, block);
  }
  // The entries this block added: the cap is on one block's, which is all
  // that taking apart and putting together hold at once.
  const size_t entries_before = tokens.entry_count();
  for (;;) {
    const int symbol = literals.decode(in_);
    if (symbol < 0) return false;
    if (symbol < 256) {
      if (raw_) raw_->push_back(static_cast<uint8_t>(symbol));
      raw_size_ += 1;
      // The token carries no byte value; the literal is found in the inflated data.
      tokens.push(Token{});
    } else if (symbol == static_cast<int>(kEndOfBlock)) {
      break;
    } else {
      const unsigned code = static_cast<unsigned>(symbol) - 257;
      // Symbols 286 and 287 would index past the length tables.
      if (code >= kLengthCodes) return false;
      const unsigned extra = in_.bits(kLengthExtra[code]);
      // 227 + 31 = 258 with code 284 inflates fine, but 258 is written
      // with code 285 by every writer this one can imitate.
      if (code == 27 && extra == 31) return false;
      // Symbol 266 is code 9: base 13 and one extra bit, so 13 or 14.
      const unsigned length = kLengthBase[code] + extra;
      const int distance_symbol = distances.decode(in_);
      if (distance_symbol < 0 || distance_symbol >= static_cast<int>(kDistanceCodes)) return false;
      const unsigned distance = kDistanceBase[static_cast<unsigned>(distance_symbol)] +
                                in_.bits(kDistanceExtra[distance_symbol]);
      if (in_.overrun() || distance > raw_size_ || !within_limits(raw_size_ + length)) return false;
      if (raw_) {
        std::vector<uint8_t>& raw = *raw_;
        const size_t from = raw.size() - distance;
        // Byte by byte, because the source may overlap what is being written: distance 1 with
        // length 5 repeats the last byte five times.
        for (unsigned i = 0; i < length; ++i) raw.push_back(raw[from + i]);
      }
      raw_size_ += length;
      tokens.push(Token{static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
    }
    block.token_count += 1;
    if (!within_limits(raw_size_)) return false;
    // Adjacent literals share an entry, so this grows more slowly than token_count.
    if (tokens.entry_count() - entries_before > limits_.max_token_entries) {
      over_limit_ = true;
      return false;
    }
  }
  return true;
}

// The bits [start, start + header_bits) of the stream, packed from bit 0 of byte 0.
void BlockParser::copy_bits(size_t start, Block& block) const {
  // Rounded up, so 13 bits take 2 bytes; the zero fill matters because bits are only ORed in.
  block.header.assign((block.header_bits + 7) / 8, 0);
  for (uint32_t i = 0; i < block.header_bits; ++i) {
    const size_t at = start + i;
    const unsigned bit = (data_[at / 8] >> (at % 8)) & 1u;
    block.header[i / 8] = static_cast<uint8_t>(block.header[i / 8] | (bit << (i % 8)));
  }
}

std::optional<DeflateStream> parse_deflate(std::span<const uint8_t> data, const ParseLimits& limits,
                                           ParseReport* report) {
  DeflateStream stream;
  BlockParser parser(data, limits, &stream.raw, report);
  // Reused after being moved from, since next() resets it before filling it.
  Block block;
  while (parser.next(block, stream.tokens)) stream.blocks.push_back(std::move(block));
  if (!parser.ended()) return std::nullopt;
  stream.end_padding = parser.end_padding();
  stream.stream_bytes = parser.stream_bytes();
  return stream;
}

}  // namespace tolvu::recompress

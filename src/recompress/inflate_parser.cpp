#include "recompress/inflate_parser.h"

#include <algorithm>

#include "recompress/bit_reader.h"
#include "recompress/deflate_tables.h"
#include "recompress/dynamic_header.h"
#include "recompress/huffman_code.h"

namespace tolvu::recompress {

namespace {

class Parser {
 public:
  Parser(std::span<const uint8_t> data, const ParseLimits& limits) : in_(data), limits_(limits), data_(data) {}

  bool run(DeflateStream& stream, ParseReport* report) {
    bool final = false;
    while (!final) {
      if (report && report->aligned_block && !stream.blocks.empty() && in_.position() % 8 == 0) {
        report->aligned_block(in_.position() / 8);
      }
      Block block;
      block.final = in_.bit() != 0;
      final = block.final;
      const unsigned type = in_.bits(2);
      if (in_.overrun() || type == 3) return false;
      block.type = static_cast<BlockType>(type);
      const bool ok = block.type == BlockType::stored ? stored(block, stream) : compressed(block, stream);
      if (!ok) return false;
      stream.blocks.push_back(std::move(block));
    }
    unsigned count = 0;
    stream.end_padding = static_cast<uint8_t>(in_.to_byte_boundary(count));
    if (in_.overrun()) return false;
    stream.stream_bytes = in_.position() / 8;
    return true;
  }

 private:
  bool within_limits(size_t raw_size) {
    // An inflate bomb shows as data growing far faster than the stream is read.
    const bool within = raw_size <= limits_.max_raw_bytes &&
                        (raw_size <= kExpansionFloor || raw_size / limits_.max_expansion <= in_.position() / 8 + 1);
    over_limit_ = over_limit_ || !within;
    return within;
  }

 public:
  size_t position() const { return in_.position(); }
  bool over_limit() const { return over_limit_; }

 private:
  bool stored(Block& block, DeflateStream& stream) {
    unsigned count = 0;
    block.padding = static_cast<uint8_t>(in_.to_byte_boundary(count));
    const uint32_t length = in_.bits(16);
    const uint32_t complement = in_.bits(16);
    if (in_.overrun() || (length ^ 0xFFFFu) != complement) return false;
    if (in_.bits_left() / 8 < length || !within_limits(stream.raw.size() + length)) return false;
    block.stored_length = length;
    for (uint32_t i = 0; i < length; ++i) stream.raw.push_back(static_cast<uint8_t>(in_.bits(8)));
    return true;
  }

  bool compressed(Block& block, DeflateStream& stream) {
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
    std::vector<uint8_t>& raw = stream.raw;
    for (;;) {
      const int symbol = literals.decode(in_);
      if (symbol < 0) return false;
      if (symbol < 256) {
        raw.push_back(static_cast<uint8_t>(symbol));
        stream.tokens.push(Token{});
      } else if (symbol == static_cast<int>(kEndOfBlock)) {
        break;
      } else {
        const unsigned code = static_cast<unsigned>(symbol) - 257;
        if (code >= kLengthCodes) return false;
        const unsigned extra = in_.bits(kLengthExtra[code]);
        // 227 + 31 = 258 with code 284 inflates fine, but 258 is written
        // with code 285 by every writer this one can imitate.
        if (code == 27 && extra == 31) return false;
        const unsigned length = kLengthBase[code] + extra;
        const int distance_symbol = distances.decode(in_);
        if (distance_symbol < 0 || distance_symbol >= static_cast<int>(kDistanceCodes)) return false;
        const unsigned distance = kDistanceBase[static_cast<unsigned>(distance_symbol)] +
                                  in_.bits(kDistanceExtra[distance_symbol]);
        if (in_.overrun() || distance > raw.size() || !within_limits(raw.size() + length)) return false;
        const size_t from = raw.size() - distance;
        for (unsigned i = 0; i < length; ++i) raw.push_back(raw[from + i]);
        stream.tokens.push(Token{static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
      }
      block.token_count += 1;
      if (!within_limits(raw.size())) return false;
      if (stream.tokens.entries().size() > limits_.max_token_entries) {
        over_limit_ = true;
        return false;
      }
    }
    return true;
  }

  // The bits [start, start + header_bits) of the stream, packed from bit 0 of byte 0.
  void copy_bits(size_t start, Block& block) const {
    block.header.assign((block.header_bits + 7) / 8, 0);
    for (uint32_t i = 0; i < block.header_bits; ++i) {
      const size_t at = start + i;
      const unsigned bit = (data_[at / 8] >> (at % 8)) & 1u;
      block.header[i / 8] = static_cast<uint8_t>(block.header[i / 8] | (bit << (i % 8)));
    }
  }

  BitReader in_;
  const ParseLimits& limits_;
  std::span<const uint8_t> data_;
  bool over_limit_ = false;
};

}  // namespace

std::optional<DeflateStream> parse_deflate(std::span<const uint8_t> data, const ParseLimits& limits,
                                           ParseReport* report) {
  DeflateStream stream;
  Parser parser(data, limits);
  const bool parsed = parser.run(stream, report);
  if (report) {
    report->walked_bytes = std::min(data.size(), parser.position() / 8 + 1);
    report->raw_bytes = stream.raw.size();
    report->over_limit = parser.over_limit();
  }
  if (!parsed) return std::nullopt;
  return stream;
}

}  // namespace tolvu::recompress

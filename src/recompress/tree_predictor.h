#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "recompress/deflate_stream.h"

namespace tolvu::recompress {

// The dynamic block header a zlib-like encoder writes for a block of these
// tokens (the block's data starting at raw[position]): code lengths from the
// symbol counts by its length-limited Huffman construction, their run-length
// coding and the code-length code, bit for bit. A recipe stores only
// whether the actual header is this one. The tokens must fit raw.
void predict_dynamic_header(std::span<const Token> tokens, std::span<const uint8_t> raw, size_t position,
                            std::vector<uint8_t>& header, uint32_t& header_bits);

// The same from the block's symbol counts, gathered a token at a time.
struct SymbolCounts {
  std::array<uint32_t, 286> literals{};
  std::array<uint32_t, 30> distances{};
  void add(Token token, uint8_t literal);
};
void predict_dynamic_header(const SymbolCounts& counts, std::vector<uint8_t>& header, uint32_t& header_bits);

}  // namespace tolvu::recompress

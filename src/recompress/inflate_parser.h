#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "recompress/bit_reader.h"
#include "recompress/deflate_stream.h"

namespace tolvu::recompress {

struct ParseLimits {
  size_t max_raw_bytes = 0;
  size_t max_expansion = 0;             // above kExpansionFloor bytes of raw data
  size_t max_token_entries = SIZE_MAX;  // TokenList entries of one block: matches and runs of literals
};

// What a parse cost and saw, whether or not a stream came of it: the
// search for streams charges it to the file's budget, and skips the other
// candidates that would only walk the same blocks again.
struct ParseReport {
  size_t walked_bytes = 0;  // of the input, the byte being read included
  size_t raw_bytes = 0;     // inflated before it ended or was refused
  bool over_limit = false;  // refused for a limit, not for its bits
  // Told each offset, after the first block's, where a block began on a
  // byte boundary: a stream that starts there walks the same blocks.
  std::function<void(size_t)> aligned_block;
};
inline constexpr size_t kExpansionFloor = size_t{1} << 20;

// Reads a raw deflate stream one block at a time, so that what is made of
// a block's tokens can be made before the next block is read and they need
// not all be held. Inflating, it appends the data to raw; given none, it
// walks a stream already inflated once (the same bits give the same
// tokens) and only counts the data's size.
class BlockParser {
 public:
  BlockParser(std::span<const uint8_t> data, const ParseLimits& limits, std::vector<uint8_t>* raw,
              ParseReport* report = nullptr)
      : in_(data),
        limits_(limits),
        data_(data),
        raw_(raw),
        report_(report),
        most_read_(SIZE_MAX / std::max<size_t>(limits.max_expansion, 1)) {}

  // The next block's description, its tokens appended to tokens. False at
  // the end of the stream (ended() then) or when the bits or a limit refuse
  // it; the stream's last bits are read with the final block.
  bool next(Block& block, TokenList& tokens);
  bool ended() const { return ended_; }
  bool over_limit() const { return over_limit_; }
  size_t position() const { return in_.position(); }
  size_t raw_size() const { return raw_size_; }
  uint8_t end_padding() const { return end_padding_; }
  size_t stream_bytes() const { return stream_bytes_; }

 private:
  bool within_limits(size_t raw_size);
  bool stored(Block& block);
  bool compressed(Block& block, TokenList& tokens);
  bool finish();
  void copy_bits(size_t start, Block& block) const;

  BitReader in_;
  const ParseLimits& limits_;
  std::span<const uint8_t> data_;
  std::vector<uint8_t>* raw_;
  ParseReport* report_;
  size_t most_read_;  // past it, bytes read times max_expansion exceeds SIZE_MAX
  size_t raw_size_ = 0;
  size_t blocks_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  bool over_limit_ = false;
  uint8_t end_padding_ = 0;
  size_t stream_bytes_ = 0;
};

// Inflates the raw deflate stream at data[0] into its blocks, tokens and
// data. Nullopt when no valid stream starts there, when a limit is exceeded,
// or when the stream holds something a canonical writer cannot give back
// from its tokens (length 258 written with code 284). Holds the whole
// stream's tokens: take_apart reads a block at a time instead.
std::optional<DeflateStream> parse_deflate(std::span<const uint8_t> data, const ParseLimits& limits,
                                           ParseReport* report = nullptr);

}  // namespace tolvu::recompress

#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tolvu::recompress {

// One token of a compressed block: a literal (length 0; the byte is the
// inflated data's at that point) or a match of length [3, 258] at a
// distance of [1, 32768].
struct Token {
  uint16_t length = 0;
  uint16_t distance = 0;
  bool operator==(const Token&) const = default;
  size_t span() const { return length == 0 ? 1 : length; }
};

enum class BlockType : uint8_t { stored = 0, fixed = 1, dynamic = 2 };

// What rebuilding one block exactly needs besides its tokens.
struct Block {
  bool final = false;
  BlockType type = BlockType::stored;
  // Stored: the bits between the block header and the byte boundary (their
  // count follows from the position) and LEN.
  uint8_t padding = 0;
  uint32_t stored_length = 0;
  // Dynamic: HLIT through the last code length, bit for bit as written, since
  // one set of lengths has many run-length codings.
  std::vector<uint8_t> header;
  uint32_t header_bits = 0;
  // In a recipe: the header is the one the tree predictor gives for the
  // block's tokens, so it is not stored.
  bool header_predicted = false;
  // In a recipe: the encoder forgot its history here (zlib's Z_FULL_FLUSH,
  // gzip --rsyncable), so the predictor does too.
  bool reset = false;
  // Compressed: the tokens, end of block excluded.
  size_t token_count = 0;
};

// Tokens in order, held as matches and runs of literals (a literal is the
// data's byte, so a run needs only its count): a stream of one-bit
// literals costs next to nothing beside its data, and no stream more than
// two bytes per byte of data (a literal and a match of 3, over and over).
// They are kept in chunks that are never moved, each as large as the
// list so far up to 64 KB: growing reserves at most that much more, and
// never holds a copy.
class TokenList {
 public:
  TokenList() = default;
  // The chunks stay where they are; the list moved from is left empty.
  TokenList(TokenList&& other) noexcept { *this = std::move(other); }
  TokenList& operator=(TokenList&& other) noexcept {
    chunks_ = std::move(other.chunks_);
    other.chunks_.clear();
    next_ = std::exchange(other.next_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    last_ = std::exchange(other.last_, nullptr);
    count_ = std::exchange(other.count_, 0);
    return *this;
  }

  void push(Token token) {
    if (token.length == 0 && last_ != nullptr && last_->length == 0 && last_->distance < 0xFFFF) {
      last_->distance += 1;
      return;
    }
    if (next_ == end_) add_chunk();
    *next_ = token.length == 0 ? Token{0, 1} : token;
    last_ = next_++;
    count_ += 1;
  }
  void clear() { *this = TokenList{}; }
  size_t memory_bytes() const {
    size_t bytes = chunks_.capacity() * sizeof(Chunk);
    for (const Chunk& chunk : chunks_) bytes += chunk.capacity * sizeof(Token);
    return bytes;
  }
  // How many matches and runs (length 0, distance the run's count) it holds.
  size_t entry_count() const { return count_; }

  // Hands out the tokens one at a time from the first; the list is not
  // added to meanwhile.
  class Cursor {
   public:
    explicit Cursor(const TokenList& list) : list_(list) { load(0); }
    Token next() {
      const Token entry = *at_;
      if (entry.length == 0 && ++used_ != entry.distance) return Token{};
      used_ = 0;
      if (++at_ == end_) load(chunk_ + 1);
      return entry.length == 0 ? Token{} : entry;
    }

   private:
    void load(size_t chunk) {
      chunk_ = chunk;
      if (chunk >= list_.chunks_.size()) return;
      at_ = list_.chunks_[chunk].entries.get();
      end_ = chunk + 1 == list_.chunks_.size() ? list_.next_ : at_ + list_.chunks_[chunk].capacity;
    }

    const TokenList& list_;
    size_t chunk_ = 0;
    const Token* at_ = nullptr;
    const Token* end_ = nullptr;
    uint16_t used_ = 0;
  };

 private:
  struct Chunk {
    std::unique_ptr<Token[]> entries;
    size_t capacity = 0;
  };

  void add_chunk() {
    const size_t capacity = std::clamp(count_, kSmallestChunk, kLargestChunk);
    chunks_.push_back(Chunk{std::make_unique<Token[]>(capacity), capacity});
    next_ = chunks_.back().entries.get();
    end_ = next_ + capacity;
  }

  static constexpr size_t kSmallestChunk = 64;
  static constexpr size_t kLargestChunk = size_t{1} << 14;
  // Every chunk but the last is full; the last is filled up to next_.
  std::vector<Chunk> chunks_;
  Token* next_ = nullptr;
  Token* end_ = nullptr;
  Token* last_ = nullptr;
  size_t count_ = 0;
};

// The most matches and runs of literals one block may hold while a stream
// is taken apart or put together (4 bytes each: 256 MiB): only one
// block's are held at a time. Streams were once held to this many in all,
// so every recipe written has blocks within it.
inline constexpr size_t kMaxBlockEntries = size_t{1} << 26;

// A parsed stream: its blocks, their tokens in order, the inflated data and
// the bits after the last block up to its last byte.
struct DeflateStream {
  std::vector<Block> blocks;
  TokenList tokens;
  std::vector<uint8_t> raw;
  uint8_t end_padding = 0;
  size_t stream_bytes = 0;
};

}  // namespace tolvu::recompress

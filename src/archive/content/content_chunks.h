#pragma once
// Content-defined chunks of a file's stored bytes, so that bytes one file
// shares with an earlier one are coded once in a segmented archive: a
// rolling hash over the last 32 bytes cuts where its top bits are zero, so
// an insertion moves only the cuts near it, and each chunk is known by its
// XXH3-128.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace tolvu {

// Chunks are at least kSmallestChunk bytes, at most kLargestChunk, about
// kAverageChunk on average past the smallest (a file's last chunk may be
// shorter). Measured on versions of Python wheels and jars held inflated:
// see bench/chunk_size.sh.
inline constexpr size_t kSmallestChunk = 4096;
inline constexpr size_t kAverageChunk = 16384;
inline constexpr size_t kLargestChunk = 65536;

struct Chunk {
  uint64_t offset = 0;
  uint32_t length = 0;
  uint64_t strong_low = 0;
  uint64_t strong_high = 0;
};

// Cuts bytes fed in pieces of any size; the chunks do not depend on how
// they were fed.
class ChunkCutter {
 public:
  ChunkCutter();
  void feed(std::span<const uint8_t> bytes, std::vector<Chunk>& out);
  // The last chunk, if any bytes are left.
  void finish(std::vector<Chunk>& out);

 private:
  void cut(std::vector<Chunk>& out);
  std::vector<uint8_t> pending_;  // the chunk so far
  uint64_t offset_ = 0;           // of pending_'s first byte
  uint64_t rolling_ = 0;
};

// The chunks of the next size bytes of file; false when it has fewer.
bool chunks_of_file(std::FILE* file, uint64_t size, std::vector<Chunk>& out);

}  // namespace tolvu

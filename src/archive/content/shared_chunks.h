#pragma once
// Which bytes of the files a segmented archive codes and which it takes
// from earlier ones: every chunk (content_chunks.h) that an earlier file,
// or the same file earlier, already has is a reference to that first
// occurrence instead of bytes to code.
#include <cstdint>
#include <vector>

#include "archive/content/content_chunks.h"
#include "archive/format/segment_index.h"

namespace tolvu {

// A run of a file's stored bytes: coded, or the same bytes as a coded run
// of `source` (a file not after it) from source_offset.
struct StoredRun {
  uint64_t offset = 0;
  uint64_t length = 0;
  bool shared = false;
  uint32_t source = 0;
  uint64_t source_offset = 0;
};

// The runs of every file, in storing order, from the chunks of each (empty
// for a file left out of sharing: it is coded whole). Adjacent shared
// chunks with adjacent sources become one run; a file keeps at least one
// coded byte run, so that it has a piece of its own.
std::vector<std::vector<StoredRun>> shared_runs(const std::vector<std::vector<Chunk>>& chunks_of);

// Bytes of a file's runs that are coded.
uint64_t coded_bytes(const std::vector<StoredRun>& runs);

// The stored bytes that a piece of a file's coded bytes (offset and length
// counted over its coded runs only) holds: one piece per coded run it
// touches, in order.
std::vector<SegmentPiece> stored_pieces(const SegmentPiece& coded, const std::vector<StoredRun>& runs);

}  // namespace tolvu

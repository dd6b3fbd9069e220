/*
 * Finds repeated chunks and translates between a file's stored bytes and its coded ones.
 * shared_runs maps each chunk's hash and length to its first occurrence and turns later ones into
 * references, joining neighbours into runs. stored_pieces then takes a piece counted over coded
 * bytes alone and lays it back on those runs.
 */
#include "archive/content/shared_chunks.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace tolvu {

namespace {

struct ChunkKey {
  uint64_t low, high;
  uint32_t length;
  bool operator==(const ChunkKey&) const = default;
};
struct ChunkKeyHash {
  size_t operator()(const ChunkKey& k) const { return static_cast<size_t>(k.low ^ (k.high * 31) ^ k.length); }
};
struct FirstAt {
  uint32_t file;
  uint64_t offset;
};

// A shared run shorter than this costs more in the index than coding it.
constexpr uint64_t kShortestShared = 1024;

}  // namespace

std::vector<std::vector<StoredRun>> shared_runs(const std::vector<std::vector<Chunk>>& chunks_of) {
  std::unordered_map<ChunkKey, FirstAt, ChunkKeyHash> first;
  std::vector<std::vector<StoredRun>> runs(chunks_of.size());
  for (size_t f = 0; f < chunks_of.size(); ++f) {
    std::vector<StoredRun>& out = runs[f];
    for (const Chunk& chunk : chunks_of[f]) {
      const auto [at, inserted] = first.try_emplace(ChunkKey{chunk.strong_low, chunk.strong_high, chunk.length},
                                                    FirstAt{static_cast<uint32_t>(f), chunk.offset});
      // A first occurrence is coded, so a reference leads straight to coded bytes and not to
      // another reference.
      const bool shared = !inserted && chunk.length >= kShortestShared;
      StoredRun run{chunk.offset, chunk.length, shared, shared ? at->second.file : 0, shared ? at->second.offset : 0};
      if (!out.empty()) {
        StoredRun& last = out.back();
        // Coded neighbours join freely, as chunks follow each other without gaps. Shared ones must
        // also continue in the source: 4096 bytes from offset 0, then 8192 from 4096, become one
        // run of 12288.
        const bool joins = last.shared == run.shared &&
                           (!run.shared ||
                            (last.source == run.source && last.source_offset + last.length == run.source_offset));
        if (joins) {
          last.length += run.length;
          continue;
        }
      }
      out.push_back(run);
    }
    // When everything was found earlier, the whole first run is coded again, however many chunks
    // it joined; its source fields stay set but no longer count.
    if (!out.empty() && coded_bytes(out) == 0) out.front().shared = false;
    // A run taken from its own file must lie before it, which a chunk's
    // first occurrence always does.
  }
  return runs;
}

uint64_t coded_bytes(const std::vector<StoredRun>& runs) {
  uint64_t bytes = 0;
  for (const StoredRun& run : runs) bytes += run.shared ? 0 : run.length;
  return bytes;
}

// With runs coded 0-100, shared 100-300 and coded 300-400, a piece at offset 50 of length 100
// gives 50 bytes from 50 and 50 bytes from 300.
std::vector<SegmentPiece> stored_pieces(const SegmentPiece& coded, const std::vector<StoredRun>& runs) {
  if (runs.empty()) return {coded};
  std::vector<SegmentPiece> pieces;
  uint64_t at = 0;  // coded bytes before this run
  const uint64_t begin = coded.offset, end = coded.offset + coded.length;
  for (const StoredRun& run : runs) {
    if (run.shared) continue;
    const uint64_t from = std::max(begin, at), to = std::min(end, at + run.length);
    if (from < to) pieces.push_back({coded.file, run.offset + (from - at), to - from});
    at += run.length;
    if (at >= end) break;
  }
  // An empty piece (a file with no bytes) stays one.
  if (pieces.empty()) pieces.push_back({coded.file, runs.front().offset, 0});
  return pieces;
}

}  // namespace tolvu

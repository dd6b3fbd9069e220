/*
 * Deals files out to segments in two steps: files become units, cut when large and joined when of
 * one group, and the units are cut into consecutive runs under the smallest bound that gives no
 * more than the wanted number.
 */
#include "archive/segment_plan.h"

#include <algorithm>
#include <unordered_map>

namespace tolvu {

namespace {

// What is never split between segments: one piece of a cut file, or whole files of one group.
struct Unit {
  std::vector<SegmentPiece> pieces;
  int64_t bytes = 0;
};

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Segments the greedy cut makes when no segment may exceed bound: each
// takes units while they fit.
size_t greedy_count(const std::vector<Unit>& units, int64_t bound) {
  size_t count = 0;
  int64_t filled = 0;
  // Lets the first unit open a segment even when it has no bytes.
  bool open = false;
  for (const Unit& unit : units) {
    if (!open || filled + unit.bytes > bound) {
      ++count;
      filled = 0;
      open = true;
    }
    filled += unit.bytes;
  }
  return count;
}

}  // namespace

std::vector<std::vector<SegmentPiece>> plan_segments(const std::vector<PlanFile>& files, const PlanLimits& limits) {
  int64_t total = 0;
  for (const PlanFile& file : files) total += file.size;
  const int64_t wanted = std::max<int64_t>(limits.segments, ceil_div(total, limits.max_segment));
  const int64_t share = std::max<int64_t>(1, ceil_div(total, std::max<int64_t>(1, wanted)));

  // Units in storing order; a group's later members join its open unit
  // while it stays within one share.
  std::vector<Unit> units;
  std::unordered_map<uint32_t, size_t> open_unit;
  for (size_t i = 0; i < files.size(); ++i) {
    const int64_t size = files[i].size;
    const uint32_t file = static_cast<uint32_t>(i);
    const bool cut = size > limits.max_segment || (size > share && size >= 2 * limits.min_piece);
    if (cut) {
      // With a share of 25 MB and a min_piece of 16 MB, a 60 MB file gets 3 pieces of 20 MB.
      // max_segment is applied last, so it wins over min_piece.
      int64_t pieces = ceil_div(size, std::max(share, limits.min_piece));
      pieces = std::min(pieces, size / limits.min_piece);
      pieces = std::max({pieces, ceil_div(size, limits.max_segment), int64_t{1}});
      int64_t offset = 0;
      for (int64_t p = 0; p < pieces; ++p) {
        const int64_t length = size / pieces + (p < size % pieces ? 1 : 0);
        units.push_back({{{file, static_cast<uint64_t>(offset), static_cast<uint64_t>(length)}}, length});
        offset += length;
      }
      continue;
    }
    const SegmentPiece whole{file, 0, static_cast<uint64_t>(size)};
    const auto found = open_unit.find(files[i].group);
    if (found != open_unit.end() && units[found->second].bytes + size <= share) {
      units[found->second].pieces.push_back(whole);
      units[found->second].bytes += size;
      continue;
    }
    // A unit without room is replaced as the group's open one and takes no more files.
    open_unit[files[i].group] = units.size();
    units.push_back({{whole}, size});
  }
  if (units.empty()) return {};

  // The smallest bound on a segment that wanted segments can meet.
  int64_t low = 0;
  for (const Unit& unit : units) low = std::max(low, unit.bytes);
  int64_t high = std::max(low, std::min(total, limits.max_segment));
  if (greedy_count(units, high) <= static_cast<size_t>(wanted)) {
    // A larger bound never needs more segments, so halving works. Units of 5, 3 and 4 for 2
    // segments end at 7: 5, then 3 + 4.
    while (low < high) {
      const int64_t middle = low + (high - low) / 2;
      if (greedy_count(units, middle) <= static_cast<size_t>(wanted)) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
  }
  const int64_t bound = high;

  std::vector<std::vector<SegmentPiece>> segments;
  int64_t filled = 0;
  for (const Unit& unit : units) {
    // The same rule as in greedy_count; if they differed, the bound found would not give the
    // number counted.
    if (segments.empty() || filled + unit.bytes > bound) {
      segments.emplace_back();
      filled = 0;
    }
    segments.back().insert(segments.back().end(), unit.pieces.begin(), unit.pieces.end());
    filled += unit.bytes;
  }
  return segments;
}

}  // namespace tolvu

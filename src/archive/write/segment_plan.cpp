#include "archive/write/segment_plan.h"

#include <algorithm>
#include <unordered_map>

namespace tolvu {

namespace {

struct Unit {
  std::vector<SegmentPiece> pieces;
  int64_t bytes = 0;
  int64_t cost = 0;  // bytes times weight
};

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The greedy cut when no segment may cost more than bound nor hold more
// than max_bytes: each segment takes units while they fit. Returns the
// number of segments; fills segments when given.
size_t greedy_cut(const std::vector<Unit>& units, int64_t bound, int64_t max_bytes,
                  std::vector<std::vector<SegmentPiece>>* segments = nullptr) {
  size_t count = 0;
  int64_t cost = 0;
  int64_t bytes = 0;
  for (const Unit& unit : units) {
    if (count == 0 || cost + unit.cost > bound || bytes + unit.bytes > max_bytes) {
      ++count;
      cost = 0;
      bytes = 0;
      if (segments) segments->emplace_back();
    }
    cost += unit.cost;
    bytes += unit.bytes;
    if (segments) segments->back().insert(segments->back().end(), unit.pieces.begin(), unit.pieces.end());
  }
  return count;
}

}  // namespace

int64_t min_segment_bytes(int level) { return level >= 4 ? int64_t{8} << 20 : int64_t{4} << 20; }

std::vector<std::vector<SegmentPiece>> plan_segments(const std::vector<PlanFile>& files, const PlanLimits& limits) {
  int64_t total = 0;
  int64_t total_cost = 0;
  for (const PlanFile& file : files) {
    total += file.size;
    total_cost += file.size * file.weight;
  }
  // No more segments than min_segment bytes each fill (one at least), nor
  // fewer than max_segment allows.
  int64_t wanted = limits.segments;
  if (limits.min_segment > 0) wanted = std::min(wanted, std::max<int64_t>(1, total / limits.min_segment));
  wanted = std::max(wanted, ceil_div(total, limits.max_segment));
  // What one segment should cost.
  const int64_t share = std::max<int64_t>(1, ceil_div(total_cost, std::max<int64_t>(1, wanted)));

  // Units in storing order; a group's later members join its open unit
  // while it stays within one share, and the second also while the pair
  // stays within two: two versions of a package, each near a share, still
  // go together (coded together, two versions of a jar came out 20 % smaller
  // at -1) at the price of a segment that may take twice the share, while a
  // large group still fills units of a share each.
  std::vector<Unit> units;
  std::unordered_map<uint32_t, size_t> open_unit;
  for (size_t i = 0; i < files.size(); ++i) {
    const int64_t size = files[i].size;
    const int64_t weight = files[i].weight;
    const int64_t cost = size * weight;
    const uint32_t file = static_cast<uint32_t>(i);
    const bool cut = size > limits.max_segment || (cost > share && size >= 2 * limits.min_piece);
    if (cut) {
      int64_t pieces = ceil_div(cost, std::max(share, limits.min_piece * weight));
      pieces = std::min(pieces, size / limits.min_piece);
      pieces = std::max({pieces, ceil_div(size, limits.max_segment), int64_t{1}});
      int64_t offset = 0;
      for (int64_t p = 0; p < pieces; ++p) {
        const int64_t length = size / pieces + (p < size % pieces ? 1 : 0);
        units.push_back({{{file, static_cast<uint64_t>(offset), static_cast<uint64_t>(length)}},
                         length,
                         length * weight});
        offset += length;
      }
      continue;
    }
    const SegmentPiece whole{file, 0, static_cast<uint64_t>(size)};
    const auto found = open_unit.find(files[i].group);
    if (found != open_unit.end() &&
        (units[found->second].cost + cost <= share ||
         (units[found->second].pieces.size() == 1 && units[found->second].cost + cost <= 2 * share))) {
      Unit& unit = units[found->second];
      unit.pieces.push_back(whole);
      unit.bytes += size;
      unit.cost += cost;
      continue;
    }
    open_unit[files[i].group] = units.size();
    units.push_back({{whole}, size, cost});
  }
  if (units.empty()) return {};

  // The smallest bound on a segment's cost that wanted segments can meet;
  // when the limit on bytes needs more segments than wanted, any bound.
  int64_t low = 0;
  for (const Unit& unit : units) low = std::max(low, unit.cost);
  int64_t high = std::max(low, total_cost);
  const size_t most = static_cast<size_t>(wanted);
  if (greedy_cut(units, high, limits.max_segment) <= most) {
    while (low < high) {
      const int64_t middle = low + (high - low) / 2;
      if (greedy_cut(units, middle, limits.max_segment) <= most) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
  }
  std::vector<std::vector<SegmentPiece>> segments;
  greedy_cut(units, high, limits.max_segment, &segments);
  return segments;
}

}  // namespace tolvu

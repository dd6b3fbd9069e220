#include "archive/content_sketch.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_map>

namespace tolvu {

namespace {

uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// One random word per byte value: the rolling hash h = 2h + gear[byte]
// depends on the last 64 bytes only.
const std::array<uint64_t, 256>& gear() {
  static const std::array<uint64_t, 256> table = [] {
    std::array<uint64_t, 256> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = mix(0x9E3779B97F4A7C15ULL * (i + 1));
    return t;
  }();
  return table;
}

int find_root(std::vector<uint32_t>& parent, uint32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return static_cast<int>(x);
}

}  // namespace

ContentSketch sketch_content(std::FILE* file, int64_t size) {
  const std::array<uint64_t, 256>& g = gear();
  // A max-heap of the smallest values seen, kept free of repeats.
  std::vector<uint64_t> heap;
  heap.reserve(kSketchValues + 1);
  uint64_t h = 0;
  int64_t position = 0;
  uint8_t block[1 << 16];
  while (position < size) {
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(size - position, sizeof block));
    const size_t got = std::fread(block, 1, wanted, file);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      h = (h << 1) + g[block[i]];
      if (position + static_cast<int64_t>(i) < 63) continue;  // a whole window first
      const uint64_t v = mix(h);
      if (heap.size() == kSketchValues && v >= heap.front()) continue;
      if (std::find(heap.begin(), heap.end(), v) != heap.end()) continue;
      heap.push_back(v);
      std::push_heap(heap.begin(), heap.end());
      if (heap.size() > kSketchValues) {
        std::pop_heap(heap.begin(), heap.end());
        heap.pop_back();
      }
    }
    position += static_cast<int64_t>(got);
  }
  std::sort(heap.begin(), heap.end());
  return ContentSketch{std::move(heap)};
}

double sketch_similarity(const ContentSketch& a, const ContentSketch& b) {
  // The smallest values of the union, and how many of them both hold.
  size_t i = 0;
  size_t j = 0;
  size_t taken = 0;
  size_t shared = 0;
  while (taken < kSketchValues && (i < a.values.size() || j < b.values.size())) {
    if (j == b.values.size() || (i < a.values.size() && a.values[i] < b.values[j])) {
      ++i;
    } else if (i == a.values.size() || b.values[j] < a.values[i]) {
      ++j;
    } else {
      ++shared;
      ++i;
      ++j;
    }
    ++taken;
  }
  return taken == 0 ? 0.0 : static_cast<double>(shared) / static_cast<double>(taken);
}

std::vector<uint32_t> similarity_groups(const std::vector<ContentSketch>& sketches, const std::vector<int32_t>& keys,
                                        double threshold) {
  const size_t n = sketches.size();
  std::vector<uint32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0u);
  // Files that hold a value, in storing order; a file is compared with the
  // next few holders of each of its values.
  std::unordered_map<uint64_t, std::vector<uint32_t>> holders;
  for (size_t f = 0; f < n; ++f) {
    for (uint64_t v : sketches[f].values) holders[v].push_back(static_cast<uint32_t>(f));
  }
  constexpr size_t kNeighbours = 8;
  std::vector<uint64_t> values;
  values.reserve(holders.size());
  for (const auto& entry : holders) values.push_back(entry.first);
  std::sort(values.begin(), values.end());  // an order that does not depend on the map
  for (uint64_t v : values) {
    const std::vector<uint32_t>& list = holders[v];
    for (size_t x = 0; x < list.size(); ++x) {
      for (size_t y = x + 1; y < list.size() && y <= x + kNeighbours; ++y) {
        const uint32_t a = list[x];
        const uint32_t b = list[y];
        if (keys[a] != keys[b]) continue;
        const int ra = find_root(parent, a);
        const int rb = find_root(parent, b);
        if (ra == rb || sketch_similarity(sketches[a], sketches[b]) < threshold) continue;
        // The smaller number stays the root: the group's first file.
        parent[static_cast<size_t>(std::max(ra, rb))] = static_cast<uint32_t>(std::min(ra, rb));
      }
    }
  }
  std::vector<uint32_t> groups(n);
  for (size_t f = 0; f < n; ++f) groups[f] = static_cast<uint32_t>(find_root(parent, static_cast<uint32_t>(f)));
  return groups;
}

}  // namespace tolvu

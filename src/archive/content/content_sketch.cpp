#include "archive/content/content_sketch.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_set>
#include <utility>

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


uint64_t sample_bound(int64_t size) {
  const int64_t windows = std::max<int64_t>(1, size - 63);
  const int64_t kept = kFewestValues + size / kBytesPerValue;
  if (kept >= windows) return UINT64_MAX;
  return UINT64_MAX / static_cast<uint64_t>(windows) * static_cast<uint64_t>(kept);
}

}  // namespace

ContentSketch sketch_content(std::FILE* file, int64_t size) {
  const std::array<uint64_t, 256>& g = gear();
  ContentSketch sketch;
  sketch.bound = sample_bound(size);
  std::vector<uint64_t>& values = sketch.values;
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
      if (v < sketch.bound) values.push_back(v);
    }
    position += static_cast<int64_t>(got);
    // Repeats (a run of zeros is one window many times) go as they come.
    if (values.size() > (size_t{1} << 20)) {
      std::sort(values.begin(), values.end());
      values.erase(std::unique(values.begin(), values.end()), values.end());
    }
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return sketch;
}

double sketch_similarity(const ContentSketch& a, const ContentSketch& b) {
  // The values of both below the common bound, and how many both hold.
  const uint64_t bound = std::min(a.bound, b.bound);
  size_t i = 0;
  size_t j = 0;
  size_t in_a = 0;
  size_t in_b = 0;
  size_t shared = 0;
  while (i < a.values.size() && a.values[i] < bound && j < b.values.size() && b.values[j] < bound) {
    if (a.values[i] < b.values[j]) {
      ++i, ++in_a;
    } else if (b.values[j] < a.values[i]) {
      ++j, ++in_b;
    } else {
      ++i, ++j, ++in_a, ++in_b, ++shared;
    }
  }
  while (i < a.values.size() && a.values[i] < bound) ++i, ++in_a;
  while (j < b.values.size() && b.values[j] < bound) ++j, ++in_b;
  const size_t fewer = std::min(in_a, in_b);
  if (fewer < kFewestCompared) return 0.0;
  return static_cast<double>(shared) / static_cast<double>(fewer);
}

std::vector<uint32_t> similarity_groups(const std::vector<ContentSketch>& sketches, const std::vector<int32_t>& keys,
                                        double threshold) {
  const size_t n = sketches.size();
  std::vector<uint32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0u);
  // Every (value, file), sorted: the files that hold one value, in storing
  // order, are a run; a file is compared with the next few holders of each
  // of its values, and a pair once.
  std::vector<std::pair<uint64_t, uint32_t>> holders;
  for (size_t f = 0; f < n; ++f) {
    for (uint64_t v : sketches[f].values) holders.emplace_back(v, static_cast<uint32_t>(f));
  }
  std::sort(holders.begin(), holders.end());
  constexpr size_t kNeighbours = 8;
  std::unordered_set<uint64_t> compared;
  for (size_t run = 0; run < holders.size();) {
    size_t end = run;
    while (end < holders.size() && holders[end].first == holders[run].first) ++end;
    for (size_t x = run; x < end; ++x) {
      for (size_t y = x + 1; y < end && y <= x + kNeighbours; ++y) {
        const uint32_t a = holders[x].second;
        const uint32_t b = holders[y].second;
        if (keys[a] != keys[b]) continue;
        const int ra = find_root(parent, a);
        const int rb = find_root(parent, b);
        if (ra == rb || !compared.insert(uint64_t{a} << 32 | b).second) continue;
        if (sketch_similarity(sketches[a], sketches[b]) < threshold) continue;
        // The smaller number stays the root: the group's first file.
        parent[static_cast<size_t>(std::max(ra, rb))] = static_cast<uint32_t>(std::min(ra, rb));
      }
    }
    run = end;
  }
  std::vector<uint32_t> groups(n);
  for (size_t f = 0; f < n; ++f) groups[f] = static_cast<uint32_t>(find_root(parent, static_cast<uint32_t>(f)));
  return groups;
}

}  // namespace tolvu

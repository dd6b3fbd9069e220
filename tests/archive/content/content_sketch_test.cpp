#include "archive/content/content_sketch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tolvu {
namespace {

ContentSketch sketch_of(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  ContentSketch sketch = sketch_content(file, static_cast<int64_t>(bytes.size()));
  std::fclose(file);
  return sketch;
}

std::string noise(uint32_t seed, size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes += static_cast<char>(seed >> 24);
  }
  return bytes;
}

TEST(ContentSketch, TellsNearCopiesFromOtherFiles) {
  const std::string a = noise(1, 40000);
  std::string edited = a;
  edited.replace(10000, 3000, noise(7, 2000));  // a changed part, the rest shifted
  const std::string shifted = "header" + a;
  const ContentSketch sa = sketch_of(a);
  // About kFewestValues + 40000 / kBytesPerValue (83) distinct values.
  EXPECT_GT(sa.values.size(), 60u);
  EXPECT_LT(sa.values.size(), 110u);
  EXPECT_TRUE(std::adjacent_find(sa.values.begin(), sa.values.end(), std::greater_equal<>()) == sa.values.end());
  EXPECT_DOUBLE_EQ(sketch_similarity(sa, sketch_of(a)), 1.0);
  EXPECT_GT(sketch_similarity(sa, sketch_of(shifted)), 0.9);
  EXPECT_GT(sketch_similarity(sa, sketch_of(edited)), 0.5);
  EXPECT_LT(sketch_similarity(sa, sketch_of(noise(2, 40000))), 0.05);
  EXPECT_TRUE(sketch_of("short").values.empty());  // no whole window
}

TEST(ContentSketch, FindsRelativesOfOtherSizes) {
  // A next version: a fifth of the parts changed, three times as much new.
  std::string first;
  std::string next;
  for (uint32_t part = 0; part < 20; ++part) {
    first += noise(100 + part, 2000);
    next += part % 5 == 0 ? noise(200 + part, 2000) : noise(100 + part, 2000);
  }
  next += noise(300, 120000);
  const ContentSketch sf = sketch_of(first);
  // Four fifths of the first are in the next, though of the windows either
  // has both hold only a fifth.
  EXPECT_GT(sketch_similarity(sf, sketch_of(next)), 0.6);
  EXPECT_GT(sketch_similarity(sketch_of(next), sf), 0.6);
  // A file within one 25 times larger.
  const std::string large = noise(5, 500000) + first + noise(6, 500000);
  EXPECT_GT(sketch_similarity(sf, sketch_of(large)), 0.8);
  EXPECT_LT(sketch_similarity(sf, sketch_of(noise(7, 1000000))), 0.05);
  // Too few values of a small file below a large one's bound: not told.
  EXPECT_EQ(sketch_similarity(sketch_of(first.substr(0, 1000)), sketch_of(large)), 0.0);
}

TEST(ContentSketch, GroupsNearCopiesOfOneKind) {
  const std::string a = noise(1, 20000);
  const std::string b = noise(2, 20000);
  const std::vector<ContentSketch> sketches = {sketch_of(a), sketch_of(b),    sketch_of("x" + a),
                                               sketch_of(a), ContentSketch{}, sketch_of("y" + b)};
  const std::vector<int32_t> keys = {1, 1, 1, 2, 1, 1};
  // File 3 is a copy of file 0 but of another kind; file 4 has no sketch.
  EXPECT_EQ(similarity_groups(sketches, keys, 0.25), (std::vector<uint32_t>{0, 1, 0, 3, 4, 1}));
}

}  // namespace
}  // namespace tolvu

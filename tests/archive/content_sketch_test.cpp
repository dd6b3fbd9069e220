/*
 * Checks sketches of file contents against pseudo-random data made in memory. sketch_of passes
 * bytes through a temporary file, noise gives repeatable bytes from a seed, and the tests compare
 * sketches in pairs and then as groups.
 */
#include "archive/content_sketch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tolvu {
namespace {

ContentSketch sketch_of(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Writing leaves the position at the end, so without this sketch_content would start there.
  std::rewind(file);
  ContentSketch sketch = sketch_content(file, static_cast<int64_t>(bytes.size()));
  std::fclose(file);
  return sketch;
}

std::string noise(uint32_t seed, size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) {
    // Unsigned wraparound keeps this modulo 2^32. The top byte is taken because the low bits of
    // such a generator repeat quickly.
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
  EXPECT_EQ(sa.values.size(), kSketchValues);
  EXPECT_TRUE(std::is_sorted(sa.values.begin(), sa.values.end()));
  EXPECT_DOUBLE_EQ(sketch_similarity(sa, sketch_of(a)), 1.0);
  EXPECT_GT(sketch_similarity(sa, sketch_of(shifted)), 0.9);
  EXPECT_GT(sketch_similarity(sa, sketch_of(edited)), 0.5);
  EXPECT_LT(sketch_similarity(sa, sketch_of(noise(2, 40000))), 0.05);
  EXPECT_TRUE(sketch_of("short").values.empty());  // no whole window
}

TEST(ContentSketch, GroupsNearCopiesOfOneKind) {
  const std::string a = noise(1, 20000);
  const std::string b = noise(2, 20000);
  const std::vector<ContentSketch> sketches = {sketch_of(a), sketch_of(b), sketch_of("x" + a), sketch_of(a),
                                               ContentSketch{}, sketch_of("y" + b)};
  // A group goes by its earliest file's number, so file 2 gives 0 and file 5 gives 1, while files
  // 3 and 4 stay alone.
  const std::vector<int32_t> keys = {1, 1, 1, 2, 1, 1};
  // File 3 is a copy of file 0 but of another kind; file 4 has no sketch.
  EXPECT_EQ(similarity_groups(sketches, keys, 0.25), (std::vector<uint32_t>{0, 1, 0, 3, 4, 1}));
}

}  // namespace
}  // namespace tolvu

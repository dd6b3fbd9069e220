#pragma once
// Finds relatives among the files to store (files that share a good part of
// their content: near-copies, versions of one package, a file within
// another), so that a segmented archive codes them in one segment, where
// the match model finds one in the other.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace tolvu {

// A sample of the hashes of a file's 64-byte windows (its shingles): every
// distinct hash below `bound`, ascending. The bound keeps about
// kFewestValues + size / kBytesPerValue of them, so that a large file's
// sample still holds enough of what a smaller one shares with it. Two
// sketches compare on the values below the lower of their bounds.
struct ContentSketch {
  std::vector<uint64_t> values;
  uint64_t bound = 0;
};

inline constexpr int64_t kFewestValues = 64;
inline constexpr int64_t kBytesPerValue = 2048;

// The sketch of the next size bytes of file (fewer at its end).
ContentSketch sketch_content(std::FILE* file, int64_t size);

// Estimated share (0..1) of the windows of the file with fewer that the
// other holds too; 0 when the sample of either is too small to tell (fewer
// than kFewestCompared values below the common bound).
inline constexpr size_t kFewestCompared = 16;
double sketch_similarity(const ContentSketch& a, const ContentSketch& b);

// A group number for every file: files whose sketches are at least
// `threshold` similar (directly, or through a chain of such files) and that
// have the same key share their group. A file without a sketch (no values)
// is alone. Numbers are those of the group's first file.
std::vector<uint32_t> similarity_groups(const std::vector<ContentSketch>& sketches, const std::vector<int32_t>& keys,
                                        double threshold);

}  // namespace tolvu

#pragma once
// Finds near-copies among the files to store, so that a segmented archive
// codes them in one segment, where the match model finds one in the other.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace tolvu {

// The smallest hashes of a file's 64-byte windows (a bottom-k sample of
// its shingles), ascending. Two files' sketches estimate the share of
// windows they have in common.
struct ContentSketch {
  std::vector<uint64_t> values;
};

inline constexpr size_t kSketchValues = 64;

// The sketch of the next size bytes of file (fewer at its end).
ContentSketch sketch_content(std::FILE* file, int64_t size);

// Estimated share (0..1) of windows two files have in common, of all the
// windows either has.
double sketch_similarity(const ContentSketch& a, const ContentSketch& b);

// A group number for every file: files whose sketches are at least
// `threshold` similar (directly, or through a chain of such files) and that
// have the same key share their group. A file without a sketch (no values)
// is alone. Numbers are those of the group's first file.
std::vector<uint32_t> similarity_groups(const std::vector<ContentSketch>& sketches, const std::vector<int32_t>& keys,
                                        double threshold);

}  // namespace tolvu

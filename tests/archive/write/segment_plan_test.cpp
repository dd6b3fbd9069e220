#include "archive/write/segment_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tolvu {
namespace {

// A plan written as one string: segments split by '|', pieces by ' ', a
// piece as file or file@offset+length when it is a piece of its file.
std::string show(const std::vector<std::vector<SegmentPiece>>& plan, const std::vector<PlanFile>& files) {
  std::string out;
  for (const auto& segment : plan) {
    if (!out.empty()) out += "|";
    for (size_t i = 0; i < segment.size(); ++i) {
      const SegmentPiece& p = segment[i];
      if (i > 0) out += " ";
      out += std::to_string(p.file);
      if (p.length != static_cast<uint64_t>(files[p.file].size)) {
        out += '@';
        out += std::to_string(p.offset);
        out += '+';
        out += std::to_string(p.length);
      }
    }
  }
  return out;
}

std::vector<PlanFile> sized(const std::vector<int64_t>& sizes) {
  std::vector<PlanFile> files;
  for (size_t i = 0; i < sizes.size(); ++i) files.push_back({sizes[i], static_cast<uint32_t>(i), 1});
  return files;
}

TEST(SegmentPlan, CutsStoringOrderSoThatTheLargestSegmentIsSmallest) {
  struct Row {
    const char* what;
    std::vector<PlanFile> files;
    int segments;
    int64_t min_piece;
    std::string expected;
  };
  std::vector<PlanFile> near_copies = sized({10, 10, 10, 10});
  near_copies[2].group = 0;  // a near-copy of file 0
  std::vector<PlanFile> versions = sized({10, 10, 10, 15});
  versions[3].group = 0;  // a later version of file 0, larger than a share
  std::vector<PlanFile> many_versions = sized({10, 10, 10, 10, 10, 10});
  for (PlanFile& file : many_versions) file.group = 0;
  std::vector<PlanFile> weighted = sized({10, 10, 10, 10});
  weighted[0].weight = 3;
  const Row rows[] = {
      {"no files", {}, 4, 16, ""},
      {"one segment", sized({5, 7, 9}), 1, 16, "0 1 2"},
      {"balanced runs", sized({10, 10, 10, 10}), 2, 16, "0 1|2 3"},
      {"more segments than files", sized({3, 4, 5}), 8, 16, "0|1|2"},
      {"a large file bounds the rest", sized({30, 5, 5, 5, 5}), 3, 16, "0|1 2 3 4"},
      {"empty files", sized({0, 0, 0}), 3, 16, "0 1 2"},
      {"a file cut into pieces", sized({100, 10}), 4, 20, "0@0+25|0@25+25|0@50+25|0@75+25 1"},
      {"pieces no smaller than the least", sized({50}), 8, 20, "0@0+25|0@25+25"},
      {"too small to cut", sized({30, 2}), 4, 16, "0|1"},
      {"near-copies together", near_copies, 2, 16, "0 2|1 3"},
      {"time, not bytes", weighted, 3, 16, "0|1 2 3"},
      {"relatives beyond one share", versions, 2, 16, "0 3|1 2"},
      {"many relatives, a share each", many_versions, 3, 16, "0 1|2 3|4 5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PlanLimits limits;
    limits.segments = row.segments;
    limits.min_piece = row.min_piece;
    limits.min_segment = 0;
    EXPECT_EQ(show(plan_segments(row.files, limits), row.files), row.expected);
  }
}

TEST(SegmentPlan, NoMoreSegmentsThanTheLeastSizeFills) {
  struct Row {
    const char* what;
    std::vector<int64_t> sizes;
    int segments;
    int64_t min_segment;
    std::string expected;
  };
  const Row rows[] = {
      {"no least size", {10, 10, 10, 10}, 4, 0, "0|1|2|3"},
      {"two fill it", {10, 10, 10, 10}, 4, 20, "0 1|2 3"},
      {"a part of a third does not", {10, 10, 10, 10, 10}, 4, 20, "0 1 2|3 4"},
      {"less than it all: one", {10, 10, 10, 10}, 4, 100, "0 1 2 3"},
      {"fewer asked than it allows", {10, 10, 10, 10}, 2, 10, "0 1|2 3"},
      {"a large file still cut", {100, 10}, 8, 50, "0@0+50|0@50+50 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<PlanFile> files = sized(row.sizes);
    PlanLimits limits;
    limits.segments = row.segments;
    limits.min_piece = 20;
    limits.min_segment = row.min_segment;
    EXPECT_EQ(show(plan_segments(files, limits), files), row.expected);
  }
  // The larger models learn for longer: they get larger segments.
  EXPECT_LT(min_segment_bytes(1), min_segment_bytes(5));
  // The limit on a segment's bytes comes first: 250 bytes in segments of
  // at most 100 are three, whatever the least size.
  PlanLimits limits;
  limits.segments = 8;
  limits.min_piece = 10;
  limits.min_segment = 1000;
  limits.max_segment = 100;
  EXPECT_EQ(plan_segments(sized({250}), limits).size(), 3u);
}

TEST(SegmentPlan, NoSegmentHoldsMoreThanItsLimit) {
  // Asked for one segment, the limit on a segment's bytes still cuts.
  const std::vector<PlanFile> files = sized({250, 40, 40});
  PlanLimits limits;
  limits.segments = 1;
  limits.min_piece = 10;
  limits.min_segment = 0;
  limits.max_segment = 100;
  const auto plan = plan_segments(files, limits);
  std::vector<uint64_t> covered(files.size(), 0);
  for (const auto& segment : plan) {
    uint64_t bytes = 0;
    for (const SegmentPiece& p : segment) {
      EXPECT_EQ(p.offset, covered[p.file]);
      covered[p.file] += p.length;
      bytes += p.length;
    }
    EXPECT_LE(bytes, 100u);
  }
  for (size_t f = 0; f < files.size(); ++f) EXPECT_EQ(covered[f], static_cast<uint64_t>(files[f].size));
  // No two of the pieces (63, 63, 62, 62) and files (40, 40) fit in 100
  // bytes but the two files.
  EXPECT_EQ(plan.size(), 5u);
}

}  // namespace
}  // namespace tolvu

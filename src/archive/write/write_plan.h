#pragma once
// What a compression decides before any stream is coded: the header, each
// file and what its scan found, the copies and shared runs, and the pieces
// of every segment. One run plans and codes at once (-T); the plan also
// goes into a file of its own so that each segment can be coded by another
// process, on another machine, and the segments joined (layout in
// doc/cluster.md).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/content/content_hash.h"
#include "archive/format/segment_index.h"
#include "archive/layout/header.h"

namespace tolvu {

// A file held in a stored form: what its form must come out as when it is
// built again from the file.
struct PlannedForm {
  uint64_t control_bytes = 0;
  uint64_t total_bytes = 0;
  uint32_t streams = 0;
  uint64_t checksum = 0;  // XXH3-64 of the form's bytes
  friend bool operator==(const PlannedForm&, const PlannedForm&) = default;
};

struct PlannedFile {
  std::string path;  // where it is read, as the walk gave it
  std::string name;  // as stored
  int64_t size = 0;
  int32_t key = 0;
  FilterType type = FilterType::none;
  int64_t mtime_seconds = 0;
  uint32_t mtime_nanoseconds = 0;
  std::optional<FileDigest> digest;  // what the scan computed, when it read the file
  std::optional<PlannedForm> form;
  friend bool operator==(const PlannedFile&, const PlannedFile&) = default;
};

// A segment's piece and, when the plan records it, the XXH3-64 of the
// bytes it codes (which the segment's trailer will hold).
struct PlannedPiece {
  SegmentPiece piece;
  std::optional<uint64_t> checksum;
  friend bool operator==(const PlannedPiece&, const PlannedPiece&) = default;
};

struct WritePlan {
  int level = 4;
  Header header;  // of the segmented layout
  std::vector<PlannedFile> files;
  std::vector<IndexedCopy> copies;
  std::vector<IndexedShare> shares;
  std::vector<std::vector<PlannedPiece>> segments;
  // What the tree held besides its files (the index's kind-4 table).
  IndexedTree tree;
  friend bool operator==(const WritePlan& a, const WritePlan& b) {
    return a.level == b.level && a.header.raw == b.header.raw && a.files == b.files && a.copies == b.copies &&
           a.shares == b.shares && a.segments == b.segments && a.tree == b.tree;
  }

  // The index's table of stored forms, in file order.
  std::vector<IndexedForm> forms() const;
  std::vector<SegmentPiece> pieces(size_t segment) const;
};

// The header entries of the plan's files.
std::vector<HeaderFile> header_files(const std::vector<PlannedFile>& files);

// The plan as a file: a magic, a version, its fields, and the XXH3-64 of
// every byte before it, which is also the plan's identity (each coded
// segment carries it).
std::vector<uint8_t> serialize_plan(const WritePlan& plan);
// The identity of a serialized plan: the checksum it ends with.
uint64_t plan_identity(std::span<const uint8_t> serialized);

// later_version: of another version of the file's layout, or made by
// another version of tolvu.
enum class PlanStatus { ok, not_a_plan, later_version, damaged };

// Reads a plan back, trusting nothing: every count and length is bounded by
// the bytes there are, every reference checked, and the pieces, copies and
// shared runs must fit the header as an archive's index must. why says
// what is wrong when it is not ok.
PlanStatus parse_plan(std::span<const uint8_t> bytes, WritePlan& out, std::string& why);

}  // namespace tolvu

#pragma once
// Coded segments as files of their own, and the join that writes the
// archive from them without coding anything: header, segments back to
// back, index. A run with -T codes each segment into a temporary file of
// this form and joins them exactly as a join of segments coded elsewhere
// does, so the two give the same bytes. Layout in doc/cluster.md.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/format/trailer.h"
#include "archive/write/write_plan.h"
#include "tolvu/archive.h"
#include "tolvu/spread.h"

namespace tolvu {

// What ends a segment file, after the segment's coded stream and its
// trailer (framed as though the segment began the file; the join frames it
// again where it lands): the plan it was coded for, its number there, and
// checks of the rest.
inline constexpr size_t kSegmentFooterBytes = 54;

// Appends the trailer and the footer to file, which holds the coded
// stream (coded_bytes) from its start. False when a write failed (errno).
bool finish_segment_file(std::FILE* file, uint64_t plan_identity, uint32_t segment, uint64_t header_checksum,
                         uint64_t coded_bytes, const std::vector<TrailerEntry>& entries);

struct CheckedSegment {
  uint32_t segment = 0;
  uint64_t coded_bytes = 0;
  std::vector<TrailerEntry> entries;
};

// Checks a segment file against the plan: its footer intact and of this
// plan, a segment the plan has, its coded stream and trailer intact, one
// trailer entry per planned piece of the planned size. False with why.
bool check_segment_file(std::FILE* file, const WritePlan& plan, uint64_t plan_identity, CheckedSegment& out,
                        std::string& why);

// Writes the archive of the plan from its coded segments (any order, each
// once) to archive; reports every segment that is damaged, of another plan,
// given twice or missing, and then writes nothing. False when it did not
// write the archive (reported); end is the archive's size. form: the
// segmented layout written (catalogued, or indexed as before catalogs).
bool join_segments(const WritePlan& plan, uint64_t plan_identity, const std::vector<SegmentFile>& segments,
                   std::FILE* archive, const std::string& archive_name, ArchiveEvents& events, uint64_t& end,
                   const Layout& form);

}  // namespace tolvu

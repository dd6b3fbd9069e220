#pragma once
// How the stored files of a segmented archive are dealt out to segments.
#include <cstdint>
#include <vector>

#include "archive/segment_index.h"

namespace tolvu {

struct PlanFile {
  int64_t size = 0;
  // Files of one group (relatives: files that share much of their
  // content) go into one segment
  // where they fit; a file alone has a group of its own.
  uint32_t group = 0;
  // Relative coding time per byte (x86 code takes longer per byte than
  // text), so that segments are balanced in time rather than in bytes.
  int32_t weight = 1;
};

struct PlanLimits {
  int segments = 1;                        // at most this many, unless max_segment needs more
  int64_t min_piece = int64_t{16} << 20;   // a file is cut only into pieces this large or larger
  int64_t max_segment = int64_t{1} << 30;  // input bytes of one segment (the coder's positions are 32-bit)
  // No more segments than this many bytes each fill (0: no least size);
  // -T0 takes min_segment_bytes(level).
  int64_t min_segment = 0;
};

// The least input of a segment that the program chooses at a level. Files
// in storing order dealt into runs of a size, each coded alone
// (bench/segment_size.sh), against one stream of them all:
//   run                 256K    1M     2M     4M     8M
//   -1 16 MB of text    +23 %   +9.4   +5.5   +1.6   +0.1   (/usr/share/doc, /usr/include)
//   -1 16 MB of ELF     +6.3    +4.0   +2.0   +1.1   +1.1   (/usr/bin)
//   -5 16 MB of text    +31     +14    +9.2   +4.0   +0.5
//   -5 16 MB of ELF     +19     +15    +11    +7.5   +3.2
//   -5 Calgary          +1.1    +0.9   +0.7                 (3.2 MB)
// The larger models of -4 and above keep learning for longer: below 8 MB
// they lose several percent where -1 to -3 lose little from 4 MB on.
int64_t min_segment_bytes(int level);

// The segments, each the pieces it codes in order. Files stay in storing
// order, except that a later member of a group joins the group's first
// member (while they take no more than one segment's share, a pair two); a
// file larger than the share of one segment is cut into pieces of at least
// min_piece (and at most max_segment), each a unit of its own; the units are
// then cut into consecutive runs so that the run that takes longest (bytes
// times weight) takes as little as it can. Empty segments are left out, and
// no files give none.
std::vector<std::vector<SegmentPiece>> plan_segments(const std::vector<PlanFile>& files, const PlanLimits& limits);

}  // namespace tolvu

#pragma once
// How the stored files of a segmented archive are dealt out to segments.
#include <cstdint>
#include <vector>

#include "archive/format/segment_index.h"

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

// The most input of one segment the program writes, so that no file needs
// more than this decoded to be reached (a selection decodes a segment only
// as far as its last selected file). Files in storing order dealt into runs
// of a size, each coded alone (bench/segment_size.sh), against one stream,
// on 52.9 MB of 1,858 files (the shared corpus, 18 MB of /usr/include, 16 MB
// of ELF programs, 14 MB of Python), both levels in one run (2027-01-04):
//   run     4M      8M      16M     32M
//   -1      +2.30   +1.12   -0.35   -0.31 %    (one stream 8,212,186 bytes)
//   -4      +4.85   +2.09   -0.01   -0.28 %    (one stream 6,782,021 bytes)
// Past 16 MB a longer run gains nothing and a file takes longer to reach:
// decoding 16 MB of it took 27 s at -1 and 96 s at -4 here. (The corpus
// alone, concatenated over and over to 50 MB, is no measure: its files repeat
// each other, and one stream of them came out 4 times smaller than any cut.)
inline constexpr int64_t kSegmentReach = int64_t{16} << 20;

struct PlanLimits {
  int segments = 1;                        // at most this many, unless max_segment needs more
  int64_t min_piece = int64_t{16} << 20;   // a file is cut only into pieces this large or larger
  int64_t max_segment = int64_t{1} << 30;  // input bytes of one segment (the coder's positions are 32-bit)
  // No more segments than this many bytes each fill (0: no least size);
  // -T0 takes min_segment_bytes(level).
  int64_t min_segment = 0;
  // What max_segment is lowered to for an archive written here; a plan for
  // other machines (--plan=N) keeps the N segments asked for.
  int64_t reach = kSegmentReach;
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

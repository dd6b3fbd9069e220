#pragma once
// Runs spread over processes or machines: a plan of N segments written in
// one place, each segment coded from it anywhere, the archive joined from
// them; and an archive decoded a segment at a time (doc/cluster.md).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tolvu/archive.h"

namespace tolvu {

// Plans the files named (as compress_archive takes them) as `segments`
// segments and writes the plan to out. written: the plan is whole in out
// (an input left out is reported and fails the status, but the plan holds
// the rest).
Status write_plan_file(std::FILE* out, const std::string& plan_name, const std::vector<std::string>& names,
                       const CompressOptions& options, int segments, ArchiveEvents& events, bool& written);

// A plan as read back.
class ArchivePlan {
 public:
  ArchivePlan();
  ~ArchivePlan();
  ArchivePlan(ArchivePlan&&) noexcept;
  ArchivePlan& operator=(ArchivePlan&&) noexcept;
  size_t segments() const;

  struct Held;  // the library's
  std::unique_ptr<Held> held;
};

// Reads the whole plan from file, trusting nothing of it. Not ok (the
// problem says why: not a plan, one of another version, damaged, or not
// readable) when it cannot be used.
Status read_plan(std::FILE* file, const std::string& plan_name, ArchivePlan& plan, Problem& problem);

// Codes segment k (below plan.segments()) into out as a segment file, from
// the files by the names in the plan; refuses, naming it, a file changed
// since it was planned. Reported; not ok then, and out is of no use.
Status code_planned_segment(const ArchivePlan& plan, size_t k, std::FILE* out, const std::string& out_name,
                            ArchiveEvents& events);

struct SegmentFile {
  std::FILE* file = nullptr;
  std::string name;  // for messages
};

// Writes the archive of the plan from its coded segments (any order, each
// once); reports every segment that is damaged, of another plan, given
// twice or missing, and then writes nothing. False when it did not write
// the archive (reported); end is the archive's size. indexed: the
// segmented form before catalogs (CompressOptions::indexed).
bool join_segments(const ArchivePlan& plan, const std::vector<SegmentFile>& segments, std::FILE* archive,
                   const std::string& archive_name, ArchiveEvents& events, uint64_t& end, bool indexed = false);

// What of an archive one run restores: every file, or its segments apart
// (on many machines): the files one segment restores alone, and then the
// files that need more than one, put together from pieces each segment
// left in the pieces directory.
struct SegmentScope {
  enum class Part {
    all,
    // Restores the files whose bytes are all in this segment, and writes
    // each of its pieces that a file needing other segments too takes into
    // the pieces directory.
    one_segment,
    // Restores from the pieces directory the files that need more than one
    // segment (decoding nothing), checking each piece against the
    // archive's checksum of it, and removes the pieces once all are used.
    joined,
  };
  Part part = Part::all;
  size_t segment = 0;  // one_segment: counted from 0
};

// Below the target directory: where pieces wait to be put together. Each
// is named by the archive's header checksum, its segment and entry there,
// and the checksum of its bytes, so that pieces of many machines (and of
// several archives) can share one directory.
inline constexpr const char* kPiecesDirectory = ".tolvu-pieces";

// One segment as --list-segments shows it.
struct SegmentSummary {
  uint64_t coded_bytes = 0;
  size_t pieces = 0;
  size_t whole_files = 0;      // files that this segment alone restores
  size_t files_in_pieces = 0;  // files with pieces here that need other segments too
};

// As extract_archive and list_archive, for a part of the archive and for
// its segments.
Status extract_archive_part(const std::string& archive_path, const ExtractOptions& options, const SegmentScope& scope,
                            ArchiveEvents& events);
Status list_archive_segments(const std::string& archive_path, std::vector<SegmentSummary>& segments,
                             ArchiveEvents& events, std::span<const uint8_t> passphrase = {});
// The same over a stream (standard input: copied to a temporary file first
// when it cannot be sought).
Status extract_archive_part(std::FILE* archive, const std::string& archive_name, const ExtractOptions& options,
                            const SegmentScope& scope, ArchiveEvents& events);
Status list_archive_segments(std::FILE* archive, const std::string& archive_name, std::vector<SegmentSummary>& segments,
                             ArchiveEvents& events, std::span<const uint8_t> passphrase = {});

}  // namespace tolvu

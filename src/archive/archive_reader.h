#pragma once
// Extraction, comparison, test and listing, for both layouts: read the
// header, let the layout find its streams (the plan), decode each stream as
// a job with a codec of its own, and restore every file through one sink in
// storing order, however many pieces it was stored in.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_open.h"
#include "archive/archive_versions.h"
#include "archive/header.h"
#include "archive/layout.h"
#include "archive/run_totals.h"
#include "tolvu/archive.h"

namespace tolvu {

// Reads the first line and the header from archive (a pipe, say) and checks
// them as extraction does, leaving the bytes read in raw; false (reported)
// when they are not a tolvu header.
bool read_checked_header(std::FILE* archive, const std::string& archive_name, std::string& raw,
                         ArchiveEvents& events);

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

// archive must be seekable and start at offset 0.
void read_archive(std::FILE* archive, const std::string& archive_name, const ExtractOptions& options,
                  RunTotals& totals, const SegmentScope& scope = {});

// One segment as --list-segments shows it.
struct SegmentSummary {
  uint64_t coded_bytes = 0;
  size_t pieces = 0;
  size_t whole_files = 0;      // files that this segment alone restores
  size_t files_in_pieces = 0;  // files with pieces here that need other segments too
};

// The segments of an archive (one for a single stream). False (reported)
// when it cannot be read as extraction would.
bool list_segments(std::FILE* archive, const std::string& archive_name, std::vector<SegmentSummary>& segments,
                   ArchiveEvents& events);

// The same entry points as extract_archive and list_archive, for these
// (archive.cpp).
Status extract_archive_part(const std::string& archive_path, const ExtractOptions& options,
                            const SegmentScope& scope, ArchiveEvents& events);
Status list_archive_segments(const std::string& archive_path, std::vector<SegmentSummary>& segments,
                             ArchiveEvents& events);
// The same over a stream (standard input: copied to a temporary file first
// when it cannot be sought).
Status extract_archive_part(std::FILE* archive, const std::string& archive_name, const ExtractOptions& options,
                            const SegmentScope& scope, ArchiveEvents& events);
Status list_archive_segments(std::FILE* archive, const std::string& archive_name,
                             std::vector<SegmentSummary>& segments, ArchiveEvents& events);

// The header's entries, with their details where the checks of every
// stream holding them are intact. False (reported) when the header is not
// complete.
bool list_entries(std::FILE* archive, const std::string& archive_name, std::vector<ArchiveEntry>& entries,
                  ArchiveListing& listing, ArchiveEvents& events);

}  // namespace tolvu

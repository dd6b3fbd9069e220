#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tolvu/archive.h"

namespace tolvu {

// Extracts (compares, tests) a segmented archive whose first line, already
// read from archive, was first_line_bytes (as read, CR LF included) and
// named level. Segments are decoded at once on up to options.threads
// threads; the files are reported in storing order. Damage to one segment
// fails that segment's files only. Ends with events.finished. Returns 0,
// or 1 when anything was not restored as stored.
int extract_segmented(std::FILE* archive, const std::string& archive_name, const std::string& first_line_bytes,
                      int level, const ExtractOptions& options, ArchiveEvents& events, int64_t start_ms);

// Lists a segmented archive (first line already read, as above): the
// header's entries, with their details when the index and every segment's
// trailer are intact. Returns 0, or 1 (reported) when the header is
// incomplete.
int list_segmented(std::FILE* archive, const std::string& archive_name, const std::string& first_line_bytes,
                   std::vector<ArchiveEntry>& entries, ArchiveEvents& events);

}  // namespace tolvu

#pragma once
// Extraction, comparison, test and listing, for both layouts: read the
// header, let the layout find its streams (the plan), decode each stream as
// a job with a codec of its own, and restore every file through one sink in
// storing order, however many pieces it was stored in.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/layout/header.h"
#include "archive/layout/layout.h"
#include "archive/read/archive_open.h"
#include "archive/read/archive_versions.h"
#include "archive/run/run_totals.h"
#include "tolvu/archive.h"
#include "tolvu/spread.h"

namespace tolvu {

// Reads the first line and the header from archive (a pipe, say) and checks
// them as extraction does, leaving the bytes read in raw; false (reported)
// when they are not a tolvu header.
bool read_checked_header(std::FILE* archive, const std::string& archive_name, std::string& raw, ArchiveEvents& events);

// archive must be seekable and start at offset 0.
void read_archive(std::FILE* archive, const std::string& archive_name, const ExtractOptions& options, RunTotals& totals,
                  const SegmentScope& scope = {});

// The segments of an archive (one for a single stream). False (reported)
// when it cannot be read as extraction would.
bool list_segments(std::FILE* archive, const std::string& archive_name, std::vector<SegmentSummary>& segments,
                   ArchiveEvents& events);

// The header's entries, with their details where the checks of every
// stream holding them are intact. False (reported) when the header is not
// complete.
bool list_entries(std::FILE* archive, const std::string& archive_name, std::vector<ArchiveEntry>& entries,
                  ArchiveListing& listing, ArchiveEvents& events);

}  // namespace tolvu

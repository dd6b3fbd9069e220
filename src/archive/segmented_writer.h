#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/segment_plan.h"
#include "tolvu/archive.h"

namespace tolvu {

// True when the files are to be stored as a segmented archive: threads
// other than 1 were asked for, or the files total more than a single
// stream can hold (2 GB).
bool wants_segmented_archive(const std::vector<std::string>& names, const CompressOptions& options);

// Writes a segmented archive of the named files to archive (layout in
// doc/format.md): the files are dealt out to segments, each coded by a
// codec of its own on one of the threads, and reported to events in
// storing order as they complete. Ends with events.finished; start_ms is
// when the run began. limits gives the sizes of pieces and segments (its
// number of segments comes from options.threads). Returns 0, or 1 when
// anything was not stored (reported).
int compress_segmented(std::FILE* archive, const std::string& archive_name, const std::vector<std::string>& names,
                       const CompressOptions& options, ArchiveEvents& events, int64_t start_ms,
                       PlanLimits limits = PlanLimits{});

}  // namespace tolvu

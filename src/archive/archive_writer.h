#pragma once
// Compression, for both layouts: plan (which files, which pieces, which
// streams), code each stream as a job with a codec of its own, pass the
// jobs' events on in storing order, and let the layout write the end.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/input_files.h"
#include "archive/run_totals.h"
#include "archive/segment_plan.h"
#include "tolvu/archive.h"

namespace tolvu {

// True when the files are to be stored as a segmented archive: threads
// other than 1 were asked for, or the files total more than a single
// stream can hold (2 GB).
bool wants_segmented_archive(const std::vector<std::string>& names, const CompressOptions& options);
// The threads a compression of these names takes: as asked, or for
// CompressOptions::kAutomaticThreads one per processor from 32 MB of input
// on and one below.
int resolved_threads(const std::vector<std::string>& names, const CompressOptions& options);

// Writes an archive of the named files to archive, reporting to totals
// (which it finishes when the archive is complete). limits gives the sizes
// of pieces and segments of a segmented archive (its number of segments
// comes from options.threads).
void write_archive(std::FILE* archive, const std::string& archive_name, const std::vector<std::string>& names,
                   const CompressOptions& options, RunTotals& totals, PlanLimits limits = PlanLimits{});

// The same for inputs already found (their paths as the current directory
// sees them, and the names to store).
void write_archive_of_inputs(std::FILE* archive, const std::string& archive_name, const std::vector<InputFile>& inputs,
                             const CompressOptions& options, RunTotals& totals);

// compress_archive over a stream with these limits (pieces and segments of
// other sizes than a run's, for tests).
Status compress_archive_with_limits(std::FILE* archive, const std::string& archive_name,
                                    const std::vector<std::string>& names, const CompressOptions& options,
                                    ArchiveEvents& events, PlanLimits limits);

}  // namespace tolvu

#pragma once
// Compression, for both layouts: plan (which files, which pieces, which
// streams), code each stream as a job with a codec of its own, pass the
// jobs' events on in storing order, and let the layout write the end.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/content/content_chunks.h"
#include "archive/layout/input_files.h"
#include "archive/run/run_totals.h"
#include "archive/write/segment_join.h"
#include "archive/write/segment_plan.h"
#include "archive/write/write_plan.h"
#include "crypto/seal_keys.h"
#include "tolvu/archive.h"
#include "tolvu/spread.h"

namespace tolvu {

// True when the files are to be stored as a segmented archive: threads
// other than 1 were asked for, or the files total more than a single
// stream can hold (2 GB). more: bytes of inputs besides the names (a
// spooled stream).
bool wants_segmented_archive(const std::vector<std::string>& names, const CompressOptions& options, int64_t more = 0);
// The threads a compression of these names takes: as asked, or for
// CompressOptions::kAutomaticThreads one per processor from 32 MB of input
// on and one below.
int resolved_threads(const std::vector<std::string>& names, const CompressOptions& options, int64_t more = 0);

// Writes an archive of the named files to archive, reporting to totals
// (which it finishes when the archive is complete). limits gives the sizes
// of pieces and segments of a segmented archive (its number of segments
// comes from options.threads).
void write_archive(std::FILE* archive, const std::string& archive_name, const std::vector<std::string>& names,
                   const CompressOptions& options, RunTotals& totals, PlanLimits limits = PlanLimits{});

// Chunks of bytes an archive holds already, by source (the caller knows
// which file each is): a file coded now shares them instead of coding them.
struct PriorChunks {
  std::vector<std::vector<Chunk>> of;  // per source, offsets within its stored bytes
};

// Shared runs whose source is a prior one carry this bit and its number in
// PriorChunks::of.
inline constexpr uint32_t kPriorSource = 0x80000000u;

// The segments a version adds to an archive, coded but not yet written
// anywhere: the plan they were coded by (its shared runs may take bytes
// from prior sources) and each segment's file (coded stream at its start)
// with what its trailer lists.
struct VersionPart {
  WritePlan plan;
  std::vector<std::vector<Chunk>> chunks;  // per plan file: of its stored bytes (none for a copy)
  std::vector<CheckedSegment> segments;
  std::vector<std::unique_ptr<std::FILE, int (*)(std::FILE*)>> files;
};

// A new encrypted archive's preamble written at the start of file (its
// key's cost as options say, or the default), and its keys; false (errno,
// or error for the write) when it could not be.
bool begin_sealed_file(std::FILE* file, const CompressOptions& options, crypto::SealKeys& keys, int& error);

// The files of a version of an archive (their paths as the current
// directory sees them, and the names to store), coded as segments into
// part; prior: what they may share; increment: a version after the first,
// whose segments may be smaller so that what changed is coded on every
// core. Reports to totals, which it finishes.
void code_version_part(const std::string& archive_name, const std::vector<InputFile>& inputs,
                       const CompressOptions& options, const PriorChunks& prior, bool increment, RunTotals& totals,
                       VersionPart& part);

// compress_archive over a stream with these limits (pieces and segments of
// other sizes than a run's, for tests).
Status compress_archive_with_limits(std::FILE* archive, const std::string& archive_name,
                                    const std::vector<std::string>& names, const CompressOptions& options,
                                    ArchiveEvents& events, PlanLimits limits);

// Plans the named files for `segments` segments, exactly as a run with
// -T that many would (but for no fewer on this machine's memory, and
// always in the segmented form), and writes the plan to out, recording what
// coding the segments later checks: each file's time and the checksum of
// every piece. written: the plan is whole in out (as for an archive, an
// input left out is reported and fails the status, but the plan holds the
// rest).
Status write_plan_file(std::FILE* out, const std::string& plan_name, const std::vector<std::string>& names,
                       const CompressOptions& options, int segments, ArchiveEvents& events, bool& written,
                       PlanLimits limits);

// Codes segment k (below plan.segments.size()) of a plan read back
// (identity: its plan_identity) into out as a segment file, from the files
// by the names in the plan. Refuses, naming the file, one that changed
// since it was planned: its size or time before coding, its stored form
// built again, or the checksum of the bytes read for it. Reported; not ok
// then, and what was written to out is of no use.
Status code_planned_segment(const WritePlan& plan, uint64_t identity, size_t k, std::FILE* out,
                            const std::string& out_name, ArchiveEvents& events);

}  // namespace tolvu

/*
 * Turns a list of input names into an archive, coding its streams on worker threads while the
 * calling thread reports progress. The inputs are expanded and their header built first, then the
 * files are split into streams, and the header is written before any stream is coded. A stream
 * goes either straight into the archive or into a temporary file that the layout gets at the end.
 * Workers share only a failure flag and the event relay, each keeping its results in its own job.
 * Those results are read after the join, and temporary files are closed only once the layout has
 * written the end.
 */
#include "archive/archive_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "archive/content_sketch.h"
#include "archive/event_relay.h"
#include "archive/event_report.h"
#include "archive/header.h"
#include "archive/input_files.h"
#include "archive/job_runner.h"
#include "archive/layout.h"
#include "archive/level_check.h"
#include "archive/stream_writer.h"
#include "archive/thread_budget.h"
#include "codec/codec.h"
#include "filters/filter.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/report.h"
#include "platform/temp_file.h"

namespace tolvu {

namespace {

// Files of about this size or less are sketched for near-copies; larger
// ones are mostly cut into pieces anyway.
constexpr int64_t kLargestSketched = int64_t{64} << 20;
// Both bounds are inclusive: a file of 1024 bytes is sketched, one of 1023 is not.
constexpr int64_t kSmallestSketched = 1024;
// Share of 64-byte windows above which two files count as near-copies.
constexpr double kNearCopy = 0.25;

// Coding time per byte, in tenths of that of text and most data: x86 code,
// with its model and transform, took 1.6 times as long per byte at -5.
constexpr int32_t kByteWeight = 10;
constexpr int32_t kX86Weight = 16;

// Gives one group number per file, at the file's own index. A file outside the size bounds, or one
// that cannot be opened, keeps an empty sketch but still passes its key, so sketches and keys stay
// aligned with files.
std::vector<uint32_t> near_copy_groups(const std::vector<HeaderFile>& files) {
  std::vector<ContentSketch> sketches(files.size());
  std::vector<int32_t> keys(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    keys[i] = files[i].key;
    if (files[i].size < kSmallestSketched || files[i].size > kLargestSketched) continue;
    std::FILE* file = std::fopen(files[i].path.c_str(), "rb");
    if (!file) continue;
    sketches[i] = sketch_content(file, files[i].size);
    std::fclose(file);
  }
  return similarity_groups(sketches, keys, kNearCopy);
}

// The streams and the pieces each codes in order: all files whole in one
// stream for the single-stream layout; for a segmented archive, near-copies
// together and the work balanced over `segments`.
std::vector<std::vector<SegmentPiece>> plan_streams(const Layout& layout, const std::vector<HeaderFile>& files,
                                                    PlanLimits limits) {
  // The single stream takes each file whole from offset 0, in header order; the limits play no
  // part here.
  if (!layout.segmented()) {
    std::vector<SegmentPiece> pieces;
    for (size_t f = 0; f < files.size(); ++f) {
      pieces.push_back({static_cast<uint32_t>(f), 0, static_cast<uint64_t>(files[f].size)});
    }
    return {pieces};
  }
  std::vector<PlanFile> plan_files(files.size());
  const std::vector<uint32_t> groups = near_copy_groups(files);
  for (size_t i = 0; i < files.size(); ++i) {
    plan_files[i] = {files[i].size, groups[i], files[i].type == FilterType::x86 ? kX86Weight : kByteWeight};
  }
  return plan_segments(plan_files, limits);
}

// One stream's coding, on whichever thread takes it.
struct WriteJob {
  std::vector<StreamFile> files;
  int64_t bytes = 0;
  std::unique_ptr<SegmentEvents> events;
  std::FILE* out = nullptr;  // the archive, or a temporary file of its own
  // Set only when code_stream made the temporary file; it decides whether write_archive closes
  // out, since the archive itself belongs to the caller.
  bool own_file = false;
  WrittenStream written;
  bool ok = false;
};

// Codes one job from start to end on a worker thread. Its events are closed whether coding
// succeeded or not, so that the relaying thread learns that no more will come.
void code_stream(WriteJob& job, const std::string& archive_name, int level) {
  bool coded = false;
  const bool ran = guarded(*job.events, [&] {
    if (!job.out) {
      job.out = platform::create_temp_file();
      if (!job.out) throw FatalError(system_problem(ErrorCode::temp_file, "tmpfile"));
      job.own_file = true;
    }
    EventReport report(*job.events, EventReport::Info::drop);
    Codec codec(level, report);
    codec.expect_input(job.bytes);
    if (write_stream(job.out, archive_name, codec, job.files, *job.events, job.written) != 0) return;
    // Cleared so that an errno left by earlier calls is not taken for the cause of a failed flush.
    // Buffered bytes may meet a full disk only at the flush, so a temporary file counts as coded
    // only after it.
    errno = 0;
    if (job.own_file && (std::fflush(job.out) != 0 || std::ferror(job.out))) {
      throw FatalError(system_problem(ErrorCode::temp_file, "tmpfile"));
    }
    // Reached only when every step went through: an early return or an exception leaves it false,
    // and job.ok with it.
    coded = true;
  });
  job.ok = ran && coded;
  job.events->close();
}

// Passes on, in storing order, what the jobs report of each file: a file
// in several pieces as one, its packed size their sum.
void relay_events(EventRelay& relay, std::vector<WriteJob>& jobs, const std::vector<HeaderFile>& files,
                  const std::vector<std::vector<PieceAt>>& pieces_of, ArchiveEvents& events) {
  for (size_t f = 0; f < files.size(); ++f) {
    const std::vector<PieceAt>& pieces = pieces_of[f];
    const bool whole = pieces.size() == 1;
    bool started = false;
    bool reached = true;
    FileResult merged;
    int64_t offset = 0;
    for (const PieceAt& at : pieces) {
      SegmentEvents& segment = *jobs[at.stream].events;
      relay.pass_entry(segment, at.entry, files[f].size, files[f].name, offset, started, events,
                       [&](const std::string& name, const FileResult& result) {
                         // A whole file's result passes straight through; for one in pieces only
                         // the packed sizes are added up, and the single report follows after the
                         // loop.
                         if (whole) {
                           events.file_finished(name, result);
                         } else {
                           merged.packed_bytes += result.packed_bytes;
                         }
                       });
      if (relay.unreached(segment, at.entry)) reached = false;
      // Where the next piece starts in the file: pieces of 300 and 200 bytes are relayed at
      // offsets 0 and 300.
      offset += static_cast<int64_t>(jobs[at.stream].files[at.entry].size);
    }
    if (!whole && started && reached) events.file_finished(files[f].name, merged);
  }
}

}  // namespace

// Any thread setting but 1 gives segments whatever the sizes. With 1, the sizes are added until
// they pass INT32_MAX: a total of 2147483647 bytes still goes into a single stream, one byte more
// does not.
bool wants_segmented_archive(const std::vector<std::string>& names, const CompressOptions& options) {
  if (options.threads != 1) return true;
  int64_t total = 0;
  bool left_out = false;
  for (const InputFile& input : expand_inputs(names, options.directory, options.exclude, nullptr, left_out)) {
    const int64_t size = regular_file_size(input.path);
    if (size > 0) total += size;
    if (total > INT32_MAX) return true;
  }
  return false;
}

void write_archive(std::FILE* archive, const std::string& archive_name, const std::vector<std::string>& names,
                   const CompressOptions& options, RunTotals& totals, PlanLimits limits) {
  const int level = std::clamp(options.level, 0, 9);
  const Layout& layout = wants_segmented_archive(names, options) ? segmented_layout() : single_stream_layout();
  if (!memory_suffices(level, archive_name, "nothing written", totals)) return;
  bool left_out = false;
  Header header;
  std::vector<HeaderFile> files;
  {
    // The block ends the detection codec's life before the jobs build codecs of their own.
    EventReport report(totals);
    Codec detection(level, report);
    const std::vector<InputFile> inputs = expand_inputs(names, options.directory, options.exclude, &totals, left_out);
    if (!build_header(layout, level, inputs, detection, header, files, totals, left_out)) return;
  }
  if (files.empty()) {
    totals.problem(make_problem(ErrorCode::no_files));
    return;
  }
  int64_t total = 0;
  for (const HeaderFile& file : files) total += file.size;

  const int threads = options.threads == 1 ? 1
                                           : threads_to_use(options.threads, level, platform::processor_count(),
                                                            platform::physical_memory_bytes());
  // Replaces whatever segment count the caller passed in; the other limits are kept.
  limits.segments = threads;
  const std::vector<std::vector<SegmentPiece>> plan = plan_streams(layout, files, limits);
  // No more workers than streams: 8 threads with 3 streams give 3 workers.
  const int workers = std::max(1, std::min<int>(threads, static_cast<int>(plan.size())));
  if (layout.segmented() && options.threads == 1) {
    totals.info(format_message("%s: the files total over 2 GB, more than one stream holds: written as a segmented "
                               "archive of %zu segments",
                               archive_name.c_str(), plan.size()));
  } else if (layout.segmented()) {
    const int asked = options.threads > 0 ? options.threads : platform::processor_count();
    totals.info(format_message("%s: %zu segment%s on %d thread%s%s", archive_name.c_str(), plan.size(),
                               plan.size() == 1 ? "" : "s", workers, workers == 1 ? "" : "s",
                               threads < asked ? " (fewer than asked: each needs the level's memory, and they "
                                                 "must fit in half of the memory)"
                                               : ""));
  }
  errno = 0;
  // Must come before the jobs start, because a stream coded in place is appended right behind the
  // header.
  if (std::fwrite(header.raw.data(), 1, header.raw.size(), archive) != header.raw.size()) {
    totals.problem(system_problem(ErrorCode::archive_write, archive_name));
    return;
  }

  EventRelay relay;
  std::vector<WriteJob> jobs(plan.size());
  std::vector<std::vector<PieceAt>> pieces_of(files.size());
  for (size_t s = 0; s < plan.size(); ++s) {
    WriteJob& job = jobs[s];
    for (const SegmentPiece& piece : plan[s]) {
      const HeaderFile& file = files[piece.file];
      StreamFile coded;
      // The stream's size is 32 bits wide, so a piece must not be longer than INT32_MAX.
      coded.size = static_cast<int32_t>(piece.length);
      coded.name = file.name;
      coded.path = file.path;
      coded.piece = piece.length != static_cast<uint64_t>(file.size);
      coded.offset = static_cast<int64_t>(piece.offset);
      // Taken before the push below, so the size is the index this piece is about to get.
      // relay_events adds up lengths in this order, so the plan must hold a file's pieces by
      // rising offset.
      pieces_of[piece.file].push_back({s, job.files.size()});
      job.files.push_back(std::move(coded));
      job.bytes += static_cast<int64_t>(piece.length);
    }
    job.events = std::make_unique<SegmentEvents>(relay, std::vector<bool>(job.files.size(), true));
    if (layout.codes_in_place()) job.out = archive;
  }
  totals.started(total);
  std::atomic<bool> failed{false};
  JobRunner runner(jobs.size(), workers, [&](size_t s) {
    // Once one stream failed there is no archive to write: the rest stop.
    if (failed.load()) {
      // A skipped job closes its events too, as relay_events still goes through its entries.
      jobs[s].events->close();
      return;
    }
    code_stream(jobs[s], archive_name, level);
    if (!jobs[s].ok) failed.store(true);
  });
  // Runs beside the workers, before the join, so that files are reported while coding goes on.
  relay_events(relay, jobs, files, pieces_of, totals);
  runner.join();

  std::vector<CodedStream> streams;
  for (size_t s = 0; s < jobs.size(); ++s) {
    // A stream coded in place passes a null file, its bytes being in the archive already.
    streams.push_back({jobs[s].own_file ? jobs[s].out : nullptr, jobs[s].written.bytes, plan[s],
                       std::move(jobs[s].written.files)});
  }
  uint64_t end = 0;
  errno = 0;
  // After a failed stream the end is not written at all. The flush comes last, so that errors in
  // bytes still buffered count as well.
  const bool written = !failed.load() && layout.write_end(archive, header, streams, end) && !std::ferror(archive) &&
                       std::fflush(archive) == 0;
  // Comes before the returns below, so temporary files are closed after a failure too.
  for (WriteJob& job : jobs) {
    if (job.own_file && job.out) std::fclose(job.out);
  }
  if (failed.load()) return;
  if (!written) {
    totals.problem(system_problem(ErrorCode::archive_write, archive_name));
    return;
  }
  totals.finish(total, static_cast<int64_t>(end), workers, layout.segmented() ? static_cast<int64_t>(plan.size()) : 0);
}

Status compress_archive_with_limits(std::FILE* archive, const std::string& archive_name,
                                    const std::vector<std::string>& names, const CompressOptions& options,
                                    ArchiveEvents& events, PlanLimits limits) {
  // The status comes from what totals gathered, so problems reported inside write_archive, which
  // returns nothing, still reach the caller.
  RunTotals totals(events, true, false, platform::clock_ms());
  guarded(totals, [&] { write_archive(archive, archive_name, names, options, totals, limits); });
  return totals.status();
}

}  // namespace tolvu

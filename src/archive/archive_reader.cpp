#include "archive/archive_reader.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <unordered_set>

#include <sys/stat.h>

#include "archive/event_relay.h"
#include "archive/event_report.h"
#include "archive/file_restore.h"
#include "archive/format.h"
#include "archive/header.h"
#include "archive/job_runner.h"
#include "archive/layout.h"
#include "archive/level_check.h"
#include "archive/selection.h"
#include "archive/stream_reader.h"
#include "archive/thread_budget.h"
#include "codec/codec.h"
#include "platform/file_io.h"
#include "platform/file_range.h"
#include "platform/machine.h"
#include "platform/temp_file.h"

namespace tolvu {

namespace {

// Says nothing: what a listing need not tell.
class QuietEvents final : public ArchiveEvents {
 public:
  void file_started(int64_t, std::string_view) override {}
  void note(std::string_view) override {}
  void file_finished(std::string_view, const FileResult&) override {}
  void problem(const Problem&) override {}
  void progress(int64_t) override {}
  void finished(const RunSummary&) override {}
};

// The first line and the header; null (reported) when the archive is not
// one of ours or its header is incomplete.
const Layout* open_header(std::FILE* archive, const std::string& archive_name, Header& header, int& level,
                          ArchiveEvents& events) {
  std::string raw;
  std::string first;
  const bool whole_line = format::read_line(archive, first, &raw);
  const Layout* layout = layout_of_first_line(first, level);
  // A single stream's first line must end as a line; the segmented one is
  // recognised by its text alone.
  if (layout && !whole_line && !layout->segmented()) layout = nullptr;
  if (!layout) {
    events.problem(make_problem(ErrorCode::not_an_archive, archive_name));
    return nullptr;
  }
  if (!read_header(archive, archive_name, *layout, raw, header, events)) return nullptr;
  return layout;
}

bool open_source(std::FILE* archive, ArchiveSource& source) {
  struct stat info;
  source.file = archive;
  source.descriptor = fileno(archive);
  if (source.descriptor < 0 || fstat(source.descriptor, &info) != 0) return false;
  source.size = static_cast<uint64_t>(info.st_size);
  return true;
}

// One stream's decoding, on whichever thread takes it.
struct ReadJob {
  std::vector<StoredFile> files;
  int64_t bytes = 0;
  std::unique_ptr<SegmentEvents> events;
  ReadStream read;
};

void decode_stream(ReadJob& job, const ArchiveSource& source, const StreamToRead& stream,
                   const std::string& archive_name, int level, bool complete, const ExtractOptions& options) {
  const bool ran = guarded(*job.events, [&] {
    const uint64_t length = stream.limit >= 0 ? static_cast<uint64_t>(stream.limit) : source.size - stream.start;
    std::FILE* coded = platform::open_file_range(source.descriptor, stream.start, length);
    if (!coded) throw FatalError(system_problem(ErrorCode::archive_unreadable, archive_name));
    EventReport report(*job.events);
    Codec codec(level, report);
    codec.expect_input(job.bytes);
    read_stream(coded, archive_name, stream.limit, codec, job.files, options, complete, *job.events, job.read);
    const long end = std::ftell(coded);
    job.read.end = end >= 0 ? end : 0;
    std::fclose(coded);
  });
  if (!ran) job.read.overrun = true;
  job.events->close();
}

// Reads the decoded parts of a file one after another.
class PartReader {
 public:
  explicit PartReader(std::vector<std::FILE*> parts) : parts_(std::move(parts)) {
    for (std::FILE* part : parts_) std::rewind(part);
  }
  int next() {
    while (at_ < parts_.size()) {
      const int c = platform::read_byte(parts_[at_]);
      if (c != EOF) return c;
      ++at_;
    }
    return -1;
  }

 private:
  std::vector<std::FILE*> parts_;
  size_t at_ = 0;
};

// True when two selected files would land on one path. The later copy is
// then compared with the earlier one, which must be complete by then, as a
// single stream guarantees by its order; streams decoded at once would race
// for the path instead.
bool names_repeat(const Header& header, const std::vector<bool>& wanted) {
  std::unordered_set<std::string> seen;
  for (size_t f = 0; f < header.entries.size(); ++f) {
    if (!wanted[f]) continue;
    if (!seen.insert(std::filesystem::path(header.entries[f].name).lexically_normal().string()).second) return true;
  }
  return false;
}

// A run's reading: what the plan needs while files are put together.
class Reading {
 public:
  Reading(const Header& header, const ReadPlan& plan, const ExtractOptions& options, std::vector<ReadJob>& jobs)
      : header_(header), plan_(plan), options_(options), jobs_(jobs), assembled_(header.entries.size()),
        assembled_done_(header.entries.size(), 0), pieces_ok_(header.entries.size(), 1) {}

  // A file in pieces restored through the one sink from its decoded
  // parts, every one of them checked already.
  FileResult assemble(size_t f, ArchiveEvents& events) {
    const std::vector<PieceAt>& pieces = plan_.pieces_of[f];
    std::vector<std::FILE*> parts;
    FileCheck check;
    check.has_checksum = true;
    for (const PieceAt& at : pieces) {
      parts.push_back(jobs_[at.stream].files[at.entry].piece_output);
      if (!plan_.streams[at.stream].verified) check.has_checksum = false;
    }
    const StreamToRead& first = plan_.streams[pieces[0].stream];
    check.attributes = first.verified ? &first.trailer.files[pieces[0].entry] : nullptr;
    const HeaderEntry& entry = header_.entries[f];
    // Its start was said by its first piece; its end is said by the caller.
    CollectProblems problems(events);
    FileRestore out(FileRestore::Mode::restore, true, options_.directory, entry.name, entry.size);
    out.begin(problems);
    PartReader stored(std::move(parts));
    for (int64_t i = 0; i < entry.size; ++i) out.put(stored.next());
    return out.finish({}, check, problems);
  }

  // Called on the decoding thread as a piece finishes, when names repeat:
  // the file is put together before the stream decodes a later copy.
  void piece_finished(size_t s, size_t e, const FileResult& result, ArchiveEvents& events) {
    const uint32_t f = plan_.streams[s].pieces[e].file;
    const std::vector<PieceAt>& pieces = plan_.pieces_of[f];
    if (pieces.size() < 2 || !jobs_[s].files[e].wanted) return;
    if (!restored(result.outcome)) pieces_ok_[f] = 0;
    if (pieces.back().stream != s || pieces.back().entry != e || !pieces_ok_[f]) return;
    assembled_[f] = assemble(f, events);
    assembled_done_[f] = 1;
  }

  bool assembled(size_t f) const { return assembled_done_[f] != 0; }
  const FileResult& assembled_result(size_t f) const { return assembled_[f]; }

 private:
  // Passes on a restore's problems but not its file_finished: the caller
  // reports the file once, with the result of all its pieces.
  class CollectProblems final : public ArchiveEvents {
   public:
    explicit CollectProblems(ArchiveEvents& events) : events_(events) {}
    void file_started(int64_t, std::string_view) override {}
    void note(std::string_view text) override { events_.note(text); }
    void file_finished(std::string_view, const FileResult&) override {}
    void problem(const Problem& problem) override { events_.problem(problem); }
    void progress(int64_t) override {}
    void finished(const RunSummary&) override {}

   private:
    ArchiveEvents& events_;
  };

  const Header& header_;
  const ReadPlan& plan_;
  const ExtractOptions& options_;
  std::vector<ReadJob>& jobs_;
  std::vector<FileResult> assembled_;
  std::vector<char> assembled_done_;
  std::vector<char> pieces_ok_;
};

}  // namespace

void read_archive(std::FILE* archive, const std::string& archive_name, const ExtractOptions& options,
                  RunTotals& totals) {
  // Plan: the header, the streams and which files are selected.
  Header header;
  int level = 4;
  const Layout* layout = open_header(archive, archive_name, header, level, totals);
  if (!layout) return;
  if (!memory_suffices(level, archive_name, "nothing extracted", totals)) return;
  ArchiveSource source;
  errno = 0;
  if (!open_source(archive, source)) {
    totals.problem(system_problem(ErrorCode::archive_unreadable, archive_name));
    return;
  }
  ReadPlan plan;
  if (!layout->locate(source, archive_name, header, plan, totals)) return;

  std::vector<bool> matched(options.selection.size(), false);
  std::vector<bool> wanted(header.entries.size(), false);
  for (size_t f = 0; f < header.entries.size(); ++f) {
    wanted[f] = name_selected(header.entries[f].name, options.selection, matched);
  }
  // Said before anything is decoded.
  for (size_t i = 0; i < matched.size(); ++i) {
    if (!matched[i]) totals.problem(make_problem(ErrorCode::not_in_archive, options.selection[i]));
  }

  EventRelay relay;
  std::vector<ReadJob> jobs(plan.streams.size());
  // Decoded pieces of the files in more than one, until they are put together.
  std::vector<std::unique_ptr<std::FILE, int (*)(std::FILE*)>> part_files;
  int64_t total = 0;
  for (size_t f = 0; f < plan.files; ++f) total += header.entries[f].size;
  for (size_t s = 0; s < jobs.size(); ++s) {
    ReadJob& job = jobs[s];
    const StreamToRead& stream = plan.streams[s];
    std::vector<bool> reporting;
    for (size_t e = 0; e < stream.pieces.size(); ++e) {
      const SegmentPiece& piece = stream.pieces[e];
      StoredFile file;
      file.size = static_cast<int32_t>(piece.length);
      file.name = header.entries[piece.file].name;
      file.check = stream.verified ? &stream.trailer.files[e] : nullptr;
      file.wanted = wanted[piece.file];
      if (file.wanted && !options.test_only && plan.pieces_of[piece.file].size() > 1) {
        errno = 0;
        std::FILE* part = platform::create_temp_file();
        if (!part) {
          totals.problem(system_problem(ErrorCode::temp_file, "tmpfile"));
          return;
        }
        part_files.emplace_back(part, std::fclose);
        file.piece_output = part;
      }
      reporting.push_back(file.wanted);
      job.files.push_back(std::move(file));
      job.bytes += static_cast<int64_t>(piece.length);
    }
    if (stream.expected_input >= 0) job.bytes = stream.expected_input;
    job.events = std::make_unique<SegmentEvents>(relay, std::move(reporting));
  }

  // Start: one stream at a time, in storing order, when a name repeats.
  Reading reading(header, plan, options, jobs);
  const bool in_order = !options.test_only && names_repeat(header, wanted);
  if (in_order) {
    for (size_t s = 0; s < jobs.size(); ++s) {
      jobs[s].events->on_finish([&, s](size_t e, FileResult& result) {
        reading.piece_finished(s, e, result, *jobs[s].events);
      });
    }
  }
  const int threads =
      in_order || jobs.size() == 1
          ? 1
          : std::max(1, std::min<int>(threads_to_use(options.threads, level, platform::processor_count(),
                                                     platform::physical_memory_bytes()),
                                      static_cast<int>(jobs.size())));
  totals.started(total);
  JobRunner runner(jobs.size(), threads, [&](size_t s) {
    decode_stream(jobs[s], source, plan.streams[s], archive_name, level, plan.complete, options);
  });

  // Relay: each file in storing order, as its pieces complete.
  bool overrun = false;
  for (size_t f = 0; f < plan.files; ++f) {
    const HeaderEntry& entry = header.entries[f];
    const std::vector<PieceAt>& pieces = plan.pieces_of[f];
    const bool whole = pieces.size() == 1;
    bool started = false;
    bool reached = true;
    FileResult merged;
    merged.outcome = options.test_only ? FileOutcome::tested : FileOutcome::extracted;
    bool merged_ok = true;
    bool merged_verified = true;  // every piece's checksum matched
    int64_t offset = 0;
    for (const PieceAt& at : pieces) {
      ReadJob& job = jobs[at.stream];
      relay.pass_entry(*job.events, at.entry, entry.size, entry.name, offset, started, totals,
                       [&](const std::string& name, const FileResult& result) {
                         if (whole) {
                           totals.file_finished(name, result);
                           return;
                         }
                         if (!result.verified) merged_verified = false;
                         if (merged_ok && !restored(result.outcome)) {
                           merged = result;
                           merged_ok = false;
                         }
                       });
      // The stream's result may be read only once its thread is done.
      if (relay.unreached(*job.events, at.entry) && job.read.overrun) reached = false;
      offset += static_cast<int64_t>(job.files[at.entry].size);
    }
    if (!wanted[f]) continue;
    if (!reached) {
      // Its stream stopped before it: damaged there, reported already.
      overrun = true;
      if (!started) totals.file_started(entry.size, entry.name);
      FileResult result;
      result.outcome = FileOutcome::incomplete;
      totals.file_finished(entry.name, result);
      continue;
    }
    if (whole) continue;
    if (merged_ok && !options.test_only) merged = reading.assembled(f) ? reading.assembled_result(f)
                                                                       : reading.assemble(f, totals);
    merged.verified = merged_verified;
    totals.file_finished(entry.name, merged);
  }
  runner.join();

  // Finish.
  for (const ReadJob& job : jobs) {
    overrun = overrun || job.read.overrun;
    totals.withdraw(job.read.withdrawn);
  }
  if (!overrun && plan.files < header.entries.size()) {
    // The line a reader stops at is still shown.
    const HeaderEntry& entry = header.entries[plan.files];
    std::vector<bool> unused(options.selection.size(), false);
    if (name_selected(entry.name, options.selection, unused)) totals.file_started(entry.size, entry.name);
  }
  if (!overrun) {
    const StreamToRead& last = plan.streams.back();
    layout->check_end(source, archive_name, level, plan, static_cast<int64_t>(last.start) + jobs.back().read.end,
                      jobs.back().read.bytes_past_end, totals);
  }
  totals.finish(total, static_cast<int64_t>(source.size), threads,
                layout->segmented() ? static_cast<int64_t>(jobs.size()) : 0);
}

bool list_entries(std::FILE* archive, const std::string& archive_name, std::vector<ArchiveEntry>& entries, int& level,
                  ArchiveEvents& events) {
  Header header;
  const Layout* layout = open_header(archive, archive_name, header, level, events);
  if (!layout) return false;
  for (const HeaderEntry& entry : header.entries) {
    ArchiveEntry listed;
    listed.size = entry.size;
    listed.name = entry.name;
    entries.push_back(listed);
  }
  ArchiveSource source;
  ReadPlan plan;
  QuietEvents quiet;
  if (!open_source(archive, source) || !layout->locate(source, archive_name, header, plan, quiet)) return true;
  for (size_t f = 0; f < plan.files; ++f) {
    ArchiveEntry& listed = entries[f];
    const std::vector<PieceAt>& pieces = plan.pieces_of[f];
    const bool checked = std::all_of(pieces.begin(), pieces.end(),
                                     [&](const PieceAt& at) { return plan.streams[at.stream].verified; });
    if (!checked || pieces.empty()) continue;
    const TrailerEntry& details = plan.streams[pieces[0].stream].trailer.files[pieces[0].entry];
    listed.has_details = true;
    listed.type = filter_type_from_byte(details.filter_type);
    listed.mode = details.mode;
    listed.mtime_seconds = details.mtime_seconds;
    for (const PieceAt& at : pieces) {
      listed.packed_bytes += static_cast<int64_t>(plan.streams[at.stream].trailer.files[at.entry].packed_size);
    }
  }
  return true;
}

}  // namespace tolvu

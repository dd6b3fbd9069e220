#include "archive/read/archive_reader.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/content/content_hash.h"
#include "archive/content/stored_form.h"
#include "archive/format/single_stream_header.h"
#include "archive/layout/header.h"
#include "archive/layout/layout.h"
#include "archive/read/archive_open.h"
#include "archive/read/archive_versions.h"
#include "archive/read/entry_restore.h"
#include "archive/read/file_restore.h"
#include "archive/read/file_routes.h"
#include "archive/read/piece_exchange.h"
#include "archive/read/pieced_restore.h"
#include "archive/read/selection.h"
#include "archive/read/stream_reader.h"
#include "archive/run/event_relay.h"
#include "archive/run/event_report.h"
#include "archive/run/job_runner.h"
#include "archive/run/level_check.h"
#include "archive/run/thread_budget.h"
#include "codec/codec.h"
#include "platform/file_io.h"
#include "platform/file_owner.h"
#include "platform/file_range.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/report.h"
#include "platform/temp_file.h"

namespace tolvu {


namespace {

// One stream's decoding, on whichever thread takes it.
struct ReadJob {
  std::vector<StoredPiece> files;
  // Where each entry's part starts in it, when the parts share one file.
  std::vector<uint64_t> part_offsets;
  int64_t bytes = 0;
  std::unique_ptr<SegmentEvents> events;
  ReadStream read;
};

void decode_stream(ReadJob& job, const ArchiveSource& source, const StreamToRead& stream,
                   const std::string& archive_name, int level, bool complete, bool to_its_end,
                   const ExtractOptions& options) {
  const bool ran = guarded(*job.events, [&] {
    const uint64_t length = stream.limit >= 0 ? static_cast<uint64_t>(stream.limit) : source.size - stream.start;
    std::FILE* coded = platform::open_file_range(source.descriptor, stream.start, length);
    if (!coded) throw FatalError(system_problem(ErrorCode::archive_unreadable, archive_name));
    EventReport report(*job.events);
    Codec codec(stream.level >= 0 ? stream.level : level, report);
    codec.expect_input(job.bytes);
    read_stream(coded, archive_name, stream.limit, codec, job.files, options, complete, *job.events, job.read,
                to_its_end, [&](size_t e) {
                  job.events->entry_begun(e, job.files[e].size);
                  // Parts that share a file: each from its own offset, whatever
                  // the one before wrote (a damaged entry may write less).
                  if (job.files[e].piece_output && !job.part_offsets.empty()) {
                    std::fflush(job.files[e].piece_output);
                    if (fseeko(job.files[e].piece_output, static_cast<off_t>(job.part_offsets[e]), SEEK_SET) != 0) {
                      throw FatalError(system_problem(ErrorCode::temp_file, platform::temp_directory()));
                    }
                  }
                });
    if (!job.read.overrun) job.events->entries_done();
    const long end = std::ftell(coded);
    job.read.end = end >= 0 ? end : 0;
    std::fclose(coded);
  });
  if (!ran) job.read.overrun = true;
  job.events->close();
}

// A run of a file's stored bytes in a decoded part: length bytes from
// offset of the part.
struct PartRun {
  std::FILE* part = nullptr;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Reads runs of decoded parts one after another, by offset (pread), never
// moving a part's own position: parts that share a file are still being
// written by their stream's thread.
class PartReader {
 public:
  explicit PartReader(std::vector<PartRun> runs) : runs_(std::move(runs)) {}
  int next() {
    while (at_ < runs_.size()) {
      PartRun& run = runs_[at_];
      if (run.length > 0) {
        if (used_ == held_ && !fill(run)) {
          run.length = 0;
          return -1;  // a part shorter than its piece
        }
        --run.length;
        return buffer_[used_++];
      }
      ++at_;
      used_ = held_ = 0;
    }
    return -1;
  }

 private:
  bool fill(PartRun& run) {
    // Complete parts were flushed as their entries finished.
    if (!run.part) return false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(run.length, buffer_.size()));
    ssize_t got = -1;
    do {
      got = pread(fileno(run.part), buffer_.data(), want, static_cast<off_t>(run.offset));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    run.offset += static_cast<uint64_t>(got);
    used_ = 0;
    held_ = static_cast<size_t>(got);
    return true;
  }

  std::vector<PartRun> runs_;
  size_t at_ = 0;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(size_t{64} << 10);
  size_t used_ = 0;
  size_t held_ = 0;
};

// The one stream whose decoding restores file f alone, or -1 when it takes
// more than one: its own pieces, the coded pieces its shared runs read, and
// for a copy those of its source.
int64_t home_stream(const ReadPlan& plan, size_t f) {
  const size_t g = plan.copy(f) ? plan.copy(f)->source : f;
  int64_t home = -2;  // none yet
  const auto add = [&](const std::vector<PieceAt>& pieces) {
    for (const PieceAt& at : pieces) {
      const int64_t s = static_cast<int64_t>(at.stream);
      home = home == -2 || home == s ? s : -1;
    }
  };
  add(plan.pieces_of[g]);
  if (plan.has_shares(g)) {
    for (const size_t i : plan.shares_of[g]) add(plan.pieces_of[plan.shares[i].source]);
  }
  return home < 0 ? -1 : home;
}

// Passes on a restore's problems but not its file_finished: the caller
// reports a file in pieces once, with the result of all its pieces.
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

// One extraction, comparison or test, in its four steps.
class ArchiveRead {
 public:
  ArchiveRead(std::FILE* archive, const std::string& archive_name, const ExtractOptions& options, RunTotals& totals,
              const SegmentScope& scope)
      : archive_(archive), name_(archive_name), options_(options), totals_(totals), scope_(scope) {}

  // Plan: the header, the streams and which files are selected; false
  // (reported) when nothing can be extracted.
  bool plan() {
    OpenedArchive opened;
    if (!open_archive(archive_, name_, options_.version, opened, totals_)) return false;
    layout_ = opened.layout;
    header_ = std::move(opened.header);
    level_ = opened.level;
    source_ = opened.source;
    plan_ = std::move(opened.plan);
    if (options_.test_only && options_.version.empty()) check_earlier_versions(opened.opened);
    if (!memory_suffices(plan_.highest_level(level_), name_, "nothing extracted", totals_)) return false;
    std::vector<bool> matched(options_.selection.size(), false);
    std::vector<bool> wanted(header_.entries.size(), false);
    for (size_t f = 0; f < header_.entries.size(); ++f) {
      // Earlier versions' files are no files of this one; a test checks
      // their bytes all the same, so that every version is tested.
      if (plan_.is_retired(f)) {
        wanted[f] = options_.test_only && options_.selection.empty();
        if (wanted[f]) header_.entries[f].name += " (earlier version)";
        continue;
      }
      wanted[f] = name_selected(header_.entries[f].name, options_.selection, matched);
    }
    std::vector<bool> entries_wanted(plan_.tree.entries.size());
    for (size_t e = 0; e < entries_wanted.size(); ++e) {
      entries_wanted[e] = name_selected(plan_.tree.entries[e].name, options_.selection, matched);
      // Files' bytes to a stream make nothing on disk.
      if (options_.to_stream) entries_wanted[e] = false;
    }
    if (options_.same_owner && !options_.test_only && platform::may_restore_owners()) {
      owner_ids_ = owners_here(plan_.tree.owners);
      restore_owners_ = true;
    }
    entries_ = std::make_unique<EntryRestore>(options_, plan_.tree, std::move(entries_wanted),
                                              restore_owners_ ? &owner_ids_ : nullptr);
    // Said before anything is decoded.
    for (size_t i = 0; i < matched.size(); ++i) {
      if (!matched[i]) totals_.problem(make_problem(ErrorCode::not_in_archive, options_.selection[i]));
    }
    // What the run's totals count: the files it restores (or tests).
    for (size_t f = 0; f < plan_.files; ++f) total_ += wanted[f] ? header_.entries[f].size : 0;
    if (!scope_segments(wanted)) return false;
    // How each file goes: decoded or not, put together from parts or
    // written straight into its output.
    routes_ = routes_of(plan_, header_, wanted,
                        {options_.test_only, options_.to_stream != nullptr, joins_pieces(), &exported_});
    direct_.resize(header_.entries.size());
    for (size_t f = 0; f < plan_.files; ++f) {
      if (!routes_[f].direct) continue;
      const HeaderEntry& entry = header_.entries[f];
      auto out = std::make_unique<PiecedRestore>(options_.directory, entry.name, entry.size, options_.force);
      CollectProblems problems(totals_);
      if (out->begin(problems)) direct_[f] = std::move(out);
    }
    // What a trailer entry would say of a file the index speaks of whole.
    const auto entry_of = [](uint64_t checksum, uint16_t mode, int64_t seconds, uint32_t nanoseconds) {
      TrailerEntry attributes;
      attributes.content_hash = checksum;
      attributes.mode = mode;
      attributes.mtime_seconds = seconds;
      attributes.mtime_nanoseconds = nanoseconds;
      return attributes;
    };
    if (plan_.version) {
      for (const VersionedFile& file : plan_.version->files) {
        recorded_attributes_.push_back(entry_of(file.checksum, file.mode, file.mtime_seconds, file.mtime_nanoseconds));
      }
    }
    for (const IndexedCopy& copy : plan_.copies) {
      attributes_of_copies_.push_back(entry_of(copy.checksum, copy.mode, copy.mtime_seconds, copy.mtime_nanoseconds));
    }
    jobs_.resize(plan_.streams.size());
    part_state_.resize(plan_.streams.size());
    part_offset_.resize(plan_.streams.size());
    for (size_t s = 0; s < jobs_.size(); ++s) {
      if (!plan_job(s)) return false;
    }
    return true;
  }

  // Files that need several segments, put together from the pieces
  // directory: nothing is decoded.
  bool joins_pieces() const { return scope_.part == SegmentScope::Part::joined; }
  void join_pieces() {
    entries_->make_directories();
    restored_here_.assign(header_.entries.size(), 0);
    totals_.started(total_);
    for (size_t f = 0; f < plan_.files; ++f) {
      if (!routes_[f].wanted) continue;
      const HeaderEntry& entry = header_.entries[f];
      const IndexedCopy* copy = plan_.copy(f);
      if (parts_present(copy ? copy->source : f)) {
        if (copy) {
          relay_copy(f);
        } else {
          totals_.file_started(entry.size, entry.name);
          totals_.file_finished(entry.name, assemble(f, totals_));
        }
        continue;
      }
      totals_.file_started(entry.size, entry.name);
      FileResult result;
      result.outcome = FileOutcome::incomplete;
      totals_.file_finished(entry.name, result);
    }
    // The pieces go once every file they were for is restored.
    if (totals_.status().ok()) {
      for (const std::string& used : pieces_used_) ::unlink(used.c_str());
      ::rmdir(platform::path_in(options_.directory, kPiecesDirectory).c_str());
    }
    entries_->finish(totals_);
    totals_.finish(total_, static_cast<int64_t>(source_.size), 1, static_cast<int64_t>(jobs_.size()));
  }

  // Start: every stream decoded as a job; one at a time, in storing order,
  // when a name repeats.
  void start() {
    // Before any file: the directories there are told from those made.
    entries_->make_directories();
    restored_here_.assign(header_.entries.size(), 0);
    assembled_.assign(header_.entries.size(), std::nullopt);
    pieces_ok_.assign(header_.entries.size(), 1);
    const bool in_order = !options_.test_only &&
                          std::any_of(routes_.begin(), routes_.end(), [](const FileRoute& r) { return r.repeated; });
    if (in_order) {
      for (size_t s = 0; s < jobs_.size(); ++s) {
        jobs_[s].events->on_finish([this, s](size_t e, FileResult& result) {
          piece_finished(s, e, result, *jobs_[s].events);
        });
      }
    }
    threads_ = in_order || jobs_.size() == 1
                   ? 1
                   : std::max(1, std::min<int>(threads_to_use(options_.threads, level_, platform::processor_count(),
                                                              platform::physical_memory_bytes()),
                                               static_cast<int>(jobs_.size())));
    totals_.started(total_);
    // The status line counts what the streams decode: the inflated data of
    // stored forms, and of a selection the entries before its last file too.
    int64_t decoded = 0;
    for (const ReadJob& job : jobs_) {
      for (const StoredPiece& file : job.files) decoded += file.size;
    }
    relay_.begin({0, decoded, threads_, layout_->segmented() ? static_cast<int64_t>(jobs_.size()) : 0});
    runner_ = std::make_unique<JobRunner>(jobs_.size(), threads_, [this](size_t s) {
      if (jobs_[s].files.empty()) {
        jobs_[s].events->close();
        return;
      }
      // Decoded to its end: every entry, and the list of files did not stop
      // early at a size no reader takes.
      const bool to_its_end = jobs_[s].files.size() == plan_.streams[s].pieces.size() &&
                              plan_.files == header_.entries.size();
      decode_stream(jobs_[s], source_, plan_.streams[s], name_, level_, plan_.complete, to_its_end, options_);
    });
  }

  // Relay: each file in storing order, as its pieces complete.
  void relay() {
    for (size_t f = 0; f < plan_.files; ++f) relay_file(f);
    runner_->join();
    relay_.pass_last_count(totals_);
  }

  // Finish: what only the end can tell, and the totals.
  void finish() {
    publish_pieces();
    for (const ReadJob& job : jobs_) {
      overrun_ = overrun_ || job.read.overrun;
      totals_.withdraw(job.read.withdrawn);
    }
    if (!overrun_ && plan_.files < header_.entries.size()) {
      // The line a reader stops at is still shown.
      const HeaderEntry& entry = header_.entries[plan_.files];
      std::vector<bool> unused(options_.selection.size(), false);
      if (name_selected(entry.name, options_.selection, unused)) totals_.file_started(entry.size, entry.name);
    }
    entries_->finish(totals_);
    if (!overrun_ && !partly_decoded_ && !jobs_.empty() && scope_.part == SegmentScope::Part::all) {
      const ReadStream& last = jobs_.back().read;
      layout_->check_end(source_, name_, level_, plan_, static_cast<int64_t>(plan_.streams.back().start) + last.end,
                         last.bytes_past_end, totals_);
    }
    // A selection, or a part of the archive, counts the coded bytes it read.
    int64_t read = 0;
    for (const ReadJob& job : jobs_) read += job.read.end;
    const bool part = partly_decoded_ || !options_.selection.empty();
    totals_.finish(total_, part ? read : static_cast<int64_t>(source_.size), threads_,
                   layout_->segmented() ? static_cast<int64_t>(jobs_.size()) : 0);
  }

 private:
  // A test of the newest version decodes every segment of every version
  // (earlier versions' files are its retired ones); what is left to check
  // of the earlier versions is that each one's own index still reads.
  void check_earlier_versions(const OpenedVersion& newest) {
    for (size_t v = 1; v + 1 < newest.chain.versions.size(); ++v) {
      const uint32_t number = newest.chain.versions[v].number;
      SilentEvents quiet;
      OpenedArchive opened;
      if (!open_archive(archive_, name_, std::to_string(number), opened, quiet)) {
        totals_.problem(make_problem(ErrorCode::index_mismatch,
                                     format_message("%s (version %u)", name_.c_str(), number)));
      }
    }
    std::rewind(archive_);
  }

  // A file in pieces restored through the one sink, every piece checked
  // already: from its decoded parts, or ended where the pieces were
  // written straight into it.
  FileResult assemble(size_t f, ArchiveEvents& events) {
    const std::vector<PieceAt>& pieces = plan_.pieces_of[f];
    FileCheck check;
    check.has_checksum = true;
    for (const PieceAt& at : pieces) {
      if (!plan_.streams[at.stream].verified) check.has_checksum = false;
    }
    const StreamToRead& first = plan_.streams[pieces[0].stream];
    check.attributes = first.verified ? &first.trailer.files[pieces[0].entry] : recorded_attributes(f);
    check.owner = owner_of(f);
    check.xattrs = xattrs_of(f);
    const uint64_t* whole = file_checksum(f);
    if (whole) check.has_checksum = true;
    if (direct_[f]) {
      CollectProblems problems(events);
      return direct_[f]->finish(check, problems, whole);
    }
    return restore_from_parts(f, f, check, whole, events);
  }

  // The XXH3-64 the whole of file f must hash to beyond its pieces' own
  // checks, where the archive holds one: the version's record of it, or a
  // catalog's of a file in pieces or with shared runs. (A
  // copy's own is checked where it is restored, a stored form's by its
  // control part, a file of one piece by its trailer.)
  const uint64_t* file_checksum(size_t f) const {
    if (plan_.version && f < plan_.version->files.size() && plan_.version->files[f].recorded) {
      return &plan_.version->files[f].checksum;
    }
    return f < plan_.whole_checksum.size() && plan_.whole_checksum[f] ? &*plan_.whole_checksum[f] : nullptr;
  }
  // The mode and time the version's record gives file f (null: none).
  const TrailerEntry* recorded_attributes(size_t f) const {
    const bool recorded = plan_.version && f < plan_.version->files.size() && plan_.version->files[f].recorded;
    return recorded && f < recorded_attributes_.size() ? &recorded_attributes_[f] : nullptr;
  }
  // A test puts file f together to check it whole: its bytes come from
  // shared runs or a stored form, or the archive knows its whole checksum
  // and a trailer of its pieces is damaged.
  bool tested_whole(size_t f) const {
    if (plan_.form(f) || plan_.has_shares(f)) return true;
    if (!file_checksum(f) || plan_.pieces_of[f].size() < 2) return false;
    return std::any_of(plan_.pieces_of[f].begin(), plan_.pieces_of[f].end(),
                       [&](const PieceAt& at) { return !plan_.streams[at.stream].verified; });
  }

  // Restores stored file f (its name, size and check) from the stored bytes
  // of `source` (f itself, or the file a copy of it takes them from), read
  // from their parts; checksum, when given, is what the whole file must
  // hash to. Its start was said already; its end is said by the caller.
  FileResult restore_from_parts(size_t f, size_t source, FileCheck check, const uint64_t* checksum,
                                ArchiveEvents& events) {
    const HeaderEntry& entry = header_.entries[f];
    CollectProblems problems(events);
    FileRestore out(options_.test_only   ? FileRestore::Mode::decode
                    : options_.to_stream ? FileRestore::Mode::part
                                         : FileRestore::Mode::restore,
                    true, options_.directory, entry.name, entry.size, options_.to_stream, options_.force);
    out.begin(problems);
    bool sources_whole = true;
    PartReader stored(stored_runs(source, sources_whole));
    ContentHash hash;
    int64_t given = 0;
    const auto give = [&](const uint8_t* data, size_t size) {
      if (checksum) hash.update(data, size);
      for (size_t i = 0; i < size; ++i) out.put(data[i]);
      given += static_cast<int64_t>(size);
    };
    bool complete = true;
    Decoded decoded;
    if (plan_.form(source)) {
      // Each piece matched its checksum: a stored form that does not
      // rebuild the file it says is damage all the same.
      complete = restore_stored_form([&] { return stored.next(); }, give, static_cast<uint64_t>(entry.size)) >= 0;
    } else {
      for (int64_t i = 0; i < entry.size && complete; ++i) {
        const int c = stored.next();
        const uint8_t byte = static_cast<uint8_t>(c);
        if (c < 0) {
          complete = false;
        } else {
          give(&byte, 1);
        }
      }
      // Parts end early where their stream did (cut or damaged before
      // them): the file is incomplete as they are.
      if (!complete) {
        decoded.end = DecodeEnd::short_data;
        decoded.at = given;
      }
    }
    // Bytes taken from another file's part that did not come out whole
    // (nobody else hears of it when that file is not selected).
    if (!complete || !sources_whole || (checksum && hash.digest() != *checksum)) {
      check.has_checksum = true;
      check.matches = false;
    }
    return out.finish(decoded, check, problems);
  }

  // Called on the decoding thread as a piece finishes, when names repeat:
  // the file is put together before the stream decodes a later copy.
  void piece_finished(size_t s, size_t e, const FileResult& result, ArchiveEvents& events) {
    const uint32_t f = plan_.streams[s].pieces[e].file;
    const std::vector<PieceAt>& pieces = plan_.pieces_of[f];
    // A file with shared runs reads parts of other files, which may be in
    // streams not decoded yet: it is put together by the relay.
    if (!routes_[f].pieced || !jobs_[s].files[e].wanted || plan_.has_shares(f)) return;
    if (!restored(result.outcome)) pieces_ok_[f] = 0;
    if (pieces.back().stream != s || pieces.back().entry != e || !pieces_ok_[f]) return;
    assembled_[f] = assemble(f, events);
  }

  // The runs of parts that hold file f's stored bytes in order: its own
  // pieces, and its shared runs from the pieces of their sources. whole is
  // cleared when a part read for a shared run did not come out whole.
  std::vector<PartRun> stored_runs(size_t f, bool& whole) {
    std::vector<PartRun> runs;
    const std::vector<PieceAt>& pieces = plan_.pieces_of[f];
    const std::vector<size_t> no_shares;
    const std::vector<size_t>& shares = plan_.has_shares(f) ? plan_.shares_of[f] : no_shares;
    size_t p = 0, s = 0;
    while (p < pieces.size() || s < shares.size()) {
      const SegmentPiece* piece = p < pieces.size() ? &plan_.streams[pieces[p].stream].pieces[pieces[p].entry]
                                                    : nullptr;
      const IndexedShare* share = s < shares.size() ? &plan_.shares[shares[s]] : nullptr;
      if (piece && (!share || piece->offset < share->offset)) {
        runs.push_back({jobs_[pieces[p].stream].files[pieces[p].entry].piece_output,
                        part_offset_[pieces[p].stream][pieces[p].entry], piece->length});
        ++p;
        continue;
      }
      // The source's coded pieces that hold the run (the index said they do).
      uint64_t from = share->source_offset;
      const uint64_t end = share->source_offset + share->length;
      for (const PieceAt& at : plan_.pieces_of[share->source]) {
        const SegmentPiece& held = plan_.streams[at.stream].pieces[at.entry];
        if (held.offset + held.length <= from || held.offset >= end) continue;
        const uint64_t to = std::min(end, held.offset + held.length);
        const StoredPiece& decoded = jobs_[at.stream].files[at.entry];
        if (!decoded.piece_output || part_state_[at.stream][at.entry] == 0) whole = false;
        if (decoded.piece_output) {
          runs.push_back({decoded.piece_output, part_offset_[at.stream][at.entry] + from - held.offset, to - from});
        }
        from = to;
      }
      if (from < end) whole = false;
      ++s;
    }
    return runs;
  }

  // A copy, restored from its source's parts once they are all decoded
  // (its source comes earlier in storing order, so they are by now).
  void relay_copy(size_t f) {
    if (!routes_[f].wanted) return;
    const HeaderEntry& entry = header_.entries[f];
    const IndexedCopy& copy = *plan_.copy(f);
    totals_.file_started(entry.size, entry.name);
    // A second name of a file this run restored is made a link to it.
    const int32_t link = plan_.link(f);
    FileResult linked;
    if (link >= 0 && restored_here_[static_cast<size_t>(link)] && !options_.test_only && !options_.to_stream &&
        restore_hard_link(options_, entry.name, header_.entries[static_cast<size_t>(link)].name, linked)) {
      linked.verified = restored_here_[static_cast<size_t>(link)] == 2;
      totals_.file_finished(entry.name, linked);
      return;
    }
    FileCheck check;
    check.has_checksum = true;
    check.attributes = &attributes_of_copies_[static_cast<size_t>(plan_.copy_of[f])];
    check.owner = owner_of(f);
    check.xattrs = xattrs_of(f);
    const FileResult result = restore_from_parts(f, copy.source, check, &copy.checksum, totals_);
    note_restored(f, result);
    totals_.file_finished(entry.name, result);
  }

  // The owner to give file f, when owners are restored and it has one.
  const OwnerIds* owner_of(size_t f) const {
    if (!restore_owners_ || f >= plan_.tree.file_owners.size() || plan_.tree.file_owners[f] == kNoOwner) return nullptr;
    return &owner_ids_[plan_.tree.file_owners[f]];
  }

  // The extended attributes to give file f, when they are restored and it
  // has some.
  const std::vector<platform::ExtendedAttribute>* xattrs_of(size_t f) const {
    if (!options_.xattrs || options_.test_only) return nullptr;
    const std::vector<AttributedItem>& items = plan_.tree.file_attributes;
    const auto at = std::lower_bound(items.begin(), items.end(), f,
                                     [](const AttributedItem& item, size_t wanted) { return item.item < wanted; });
    return at != items.end() && at->item == f ? &at->attributes : nullptr;
  }

  // What a later second name of f needs to know: whether this run wrote it.
  void note_restored(size_t f, const FileResult& result) {
    if (result.outcome == FileOutcome::extracted) restored_here_[f] = result.verified ? 2 : 1;
  }

  bool plan_job(size_t s) {
    ReadJob& job = jobs_[s];
    const StreamToRead& stream = plan_.streams[s];
    part_state_[s].assign(stream.pieces.size(), 0);
    part_offset_[s].assign(stream.pieces.size(), 0);
    std::FILE* spool = nullptr;  // to a stream: the one file of this stream's parts
    uint64_t spooled = 0;
    std::vector<bool> reporting;
    std::vector<bool> needed_here;  // reported, or the source of a selected copy
    for (size_t e = 0; e < stream.pieces.size(); ++e) {
      const SegmentPiece& piece = stream.pieces[e];
      StoredPiece file;
      file.size = static_cast<int32_t>(piece.length);
      file.name = header_.entries[piece.file].name;
      file.check = stream.verified ? &stream.trailer.files[e] : nullptr;
      file.owner = owner_of(piece.file);
      file.xattrs = xattrs_of(piece.file);
      file.wanted = routes_[piece.file].wanted;
      // A file of one piece is checked whole as it is decoded.
      if (plan_.pieces_of[piece.file].size() == 1 && !plan_.form(piece.file) && !plan_.has_shares(piece.file)) {
        file.file_checksum = file_checksum(piece.file);
        if (!stream.verified) file.attributes = recorded_attributes(piece.file);
      }
      // A file in pieces is written straight into its output, or decoded
      // into parts and put together when the last one is done; a test puts
      // together only what it cannot check otherwise (a stored form, a
      // copy). Parts take the output's file system, not TMPDIR's: a test
      // and a run to a stream, which write no file, take TMPDIR.
      const bool needed = routes_[piece.file].needed != 0;
      const bool exported = !exported_.empty() && exported_[piece.file] && s == scope_.segment;
      if (exported) {
        // Written where another machine's join of pieces will read it.
        if (!export_piece(s, e, file)) return false;
      } else if (needed && routes_[piece.file].pieced &&
                 (!options_.test_only || options_.to_stream || tested_whole(piece.file) ||
                  routes_[piece.file].read_by_others)) {
        if (joins_pieces()) {
          open_piece(s, e, file);
        } else {
          errno = 0;
          std::FILE* part = nullptr;
          if (PiecedRestore* out = direct_[piece.file].get()) {
            part = out->piece(piece.offset);
            if (!part) {
              totals_.problem(system_problem(ErrorCode::output_failed, file.name));
              return false;
            }
          } else if (options_.to_stream) {
            // One temporary file per stream holds all its parts back to
            // back (each written from its offset on), not one per file: a
            // whole tree to a stream would otherwise hold a descriptor for
            // every file decoded and not yet written out.
            if (!spool) {
              errno = 0;
              spool = platform::create_temp_file();
              if (!spool) {
                totals_.problem(system_problem(ErrorCode::temp_file, platform::temp_directory()));
                return false;
              }
              parts_.emplace_back(spool, std::fclose);
            }
            part = spool;
            part_offset_[s][e] = spooled;
            spooled += piece.length;
          } else {
            std::string where;
            if (options_.test_only) {
              part = platform::create_temp_file();
              where = platform::temp_directory();
            } else {
              part = platform::create_scratch_beside(options_.directory, file.name, where);
            }
            if (!part) {
              totals_.problem(system_problem(ErrorCode::temp_file, where));
              return false;
            }
            parts_.emplace_back(part, std::fclose);
          }
          file.piece_output = part;
          file.part_state = &part_state_[s][e];
        }
      }
      reporting.push_back(file.wanted);
      needed_here.push_back(needed || exported);
      job.files.push_back(std::move(file));
      job.bytes += static_cast<int64_t>(piece.length);
    }
    if (stream.expected_input >= 0) job.bytes = stream.expected_input;
    // One segment decodes that segment alone.
    if (scope_.part == SegmentScope::Part::one_segment && s != scope_.segment) {
      job.files.clear();
      reporting.clear();
    }
    // A selection decodes a stream only as far as its last selected entry:
    // a stream with none is not decoded at all.
    if (!options_.selection.empty() || plan_.version) {
      size_t needed = reporting.size();
      while (needed > 0 && !needed_here[needed - 1]) --needed;
      if (needed < reporting.size()) {
        job.files.resize(needed);
        reporting.resize(needed);
        partly_decoded_ = true;
      }
    }
    if (options_.to_stream) job.part_offsets = part_offset_[s];
    job.events = std::make_unique<SegmentEvents>(relay_, std::move(reporting));
    return true;
  }

  int64_t home_of(size_t f) const { return home_stream(plan_, f); }

  // Narrows the selection to what the scope restores, and for one segment
  // marks the files whose pieces there go to the pieces directory: those
  // that the files needing several segments read. False (reported) for a
  // segment the archive does not have.
  bool scope_segments(std::vector<bool>& wanted) {
    if (scope_.part == SegmentScope::Part::all) return true;
    partly_decoded_ = true;
    if (scope_.part == SegmentScope::Part::one_segment && scope_.segment >= plan_.streams.size()) {
      totals_.problem(make_problem(ErrorCode::not_in_archive,
                                   format_message("%s: segment %zu (it has %zu, from 0)", name_.c_str(), scope_.segment,
                                                  plan_.streams.size())));
      return false;
    }
    const int64_t home = scope_.part == SegmentScope::Part::joined ? -1 : static_cast<int64_t>(scope_.segment);
    std::vector<char> joined(header_.entries.size(), 0);
    for (size_t f = 0; f < plan_.files; ++f) {
      const int64_t h = home_of(f);
      joined[f] = wanted[f] && h < 0;
      wanted[f] = wanted[f] && h == home;
    }
    // What the run's totals count: the files it restores.
    total_ = 0;
    for (size_t f = 0; f < plan_.files; ++f) total_ += wanted[f] ? header_.entries[f].size : 0;
    if (scope_.part != SegmentScope::Part::one_segment) return true;
    exported_.assign(header_.entries.size(), 0);
    const auto mark = [&](size_t g) {
      exported_[g] = 1;
      if (plan_.has_shares(g)) {
        for (const size_t i : plan_.shares_of[g]) exported_[plan_.shares[i].source] = 1;
      }
    };
    for (size_t f = 0; f < plan_.files; ++f) {
      if (!joined[f]) continue;
      mark(f);
      if (const IndexedCopy* copy = plan_.copy(f)) mark(copy->source);
    }
    return true;
  }

  std::string piece_name(size_t s, size_t e) const {
    const StreamToRead& stream = plan_.streams[s];
    return tolvu::piece_name(header_checksum_of(header_.raw), s, e,
                             stream.verified ? stream.trailer.files[e].content_hash : 0);
  }

  // A piece decoded into a part of its own, kept in the pieces directory
  // once it is whole and checked (publish_pieces).
  bool export_piece(size_t s, size_t e, StoredPiece& file) {
    errno = 0;
    std::FILE* part = platform::create_temp_file();
    if (!part) {
      totals_.problem(system_problem(ErrorCode::temp_file, platform::temp_directory()));
      return false;
    }
    parts_.emplace_back(part, std::fclose);
    file.piece_output = part;
    file.part_state = &part_state_[s][e];
    exported_pieces_.push_back({s, e, part});
    return true;
  }

  void publish_pieces() {
    for (const ExportedPiece& piece : exported_pieces_) {
      const std::string name = piece_name(piece.stream, piece.entry);
      const std::string path = platform::path_in(options_.directory, name);
      const std::string& owner = header_.entries[plan_.streams[piece.stream].pieces[piece.entry].file].name;
      if (part_state_[piece.stream][piece.entry] != 1) {
        totals_.problem(make_problem(ErrorCode::piece_missing, owner, 0, 0, 0,
                                     format_message("its piece in segment %zu did not decode whole and checked",
                                                    piece.stream)));
        continue;
      }
      errno = 0;
      const bool written = keep_piece(options_.directory, name, piece.part);
      if (written) {
        totals_.info(format_message("%s: a piece of %s kept for --join-pieces", path.c_str(), owner.c_str()));
      } else {
        totals_.problem(system_problem(ErrorCode::output_failed, path));
      }
    }
    exported_pieces_.clear();
  }

  // A piece another run decoded, from the pieces directory, used only when
  // its bytes hash to what the archive's trailer says of them.
  void open_piece(size_t s, size_t e, StoredPiece& file) {
    const StreamToRead& stream = plan_.streams[s];
    const SegmentPiece& piece = stream.pieces[e];
    const std::string name = piece_name(s, e);
    const std::string& owner = header_.entries[piece.file].name;
    const auto missing = [&](const char* why) {
      totals_.problem(make_problem(ErrorCode::piece_missing, owner, 0, 0, 0,
                                   format_message("piece %s %s", platform::path_in(options_.directory, name).c_str(),
                                                  why)));
    };
    if (!stream.verified) return missing("cannot be checked (the segment's trailer is damaged)");
    std::string why;
    std::FILE* part = take_piece(options_.directory, name, piece.length, stream.trailer.files[e].content_hash, why);
    if (!part) return missing(why.c_str());
    parts_.emplace_back(part, std::fclose);
    std::rewind(part);
    file.piece_output = part;
    part_state_[s][e] = 1;
    pieces_used_.push_back(platform::path_in(options_.directory, name));
  }

  // Every own piece of file f has its part (pieces of shared runs that are
  // missing make it damaged when it is put together).
  bool parts_present(size_t f) const {
    for (const PieceAt& at : plan_.pieces_of[f]) {
      if (!jobs_[at.stream].files[at.entry].piece_output) return false;
    }
    return true;
  }

  void relay_file(size_t f) {
    const HeaderEntry& entry = header_.entries[f];
    if (plan_.copy(f)) {
      relay_copy(f);
      return;
    }
    // Past the last selected entry of its stream: never decoded.
    for (const PieceAt& at : plan_.pieces_of[f]) {
      if (at.entry >= jobs_[at.stream].files.size()) return;
    }
    const bool whole = !routes_[f].pieced;
    FileResult merged;
    merged.outcome = options_.test_only ? FileOutcome::tested : FileOutcome::extracted;
    bool merged_ok = true;
    bool merged_verified = true;  // every piece's checksum matched
    const EventRelay::PassedFile passed = relay_.pass_file(
        plan_.pieces_of[f],
        [&](const PieceAt& at) {
          return std::pair{jobs_[at.stream].events.get(), int64_t{jobs_[at.stream].files[at.entry].size}};
        },
        entry.size, entry.name, totals_,
        [&](const std::string& name, const FileResult& result) {
          if (whole) {
            note_restored(f, result);
            totals_.file_finished(name, result);
            return;
          }
          if (!result.verified) merged_verified = false;
          if (merged_ok && !restored(result.outcome)) {
            merged = result;
            merged_ok = false;
          }
        });
    if (!routes_[f].wanted) return;
    if (!passed.reached) {
      // Its stream stopped before it: damaged there, reported already.
      if (direct_[f]) direct_[f]->discard();
      overrun_ = true;
      if (!passed.started) totals_.file_started(entry.size, entry.name);
      FileResult result;
      result.outcome = FileOutcome::incomplete;
      totals_.file_finished(entry.name, result);
      return;
    }
    if (whole) return;
    bool checked_whole = false;
    if (merged_ok && (!options_.test_only || tested_whole(f))) {
      merged = assembled_[f] ? *assembled_[f] : assemble(f, totals_);
      checked_whole = merged.verified && file_checksum(f);
      // Written out: its parts need no disk any more, unless others read them.
      if (options_.to_stream && !routes_[f].read_by_others) {
        for (const PieceAt& at : plan_.pieces_of[f]) {
          std::FILE* part = jobs_[at.stream].files[at.entry].piece_output;
          const SegmentPiece& piece = plan_.streams[at.stream].pieces[at.entry];
          if (part &&
              fallocate(fileno(part), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                        static_cast<off_t>(part_offset_[at.stream][at.entry]), static_cast<off_t>(piece.length)) != 0) {
            // Only space lost (a file system without holes): it goes when the run ends.
          }
        }
      }
    }
    // A piece that failed: nothing of the file is kept.
    if (direct_[f]) direct_[f]->discard();
    merged.verified = merged_verified || checked_whole;
    note_restored(f, merged);
    totals_.file_finished(entry.name, merged);
  }

  std::FILE* archive_;
  const std::string& name_;
  const ExtractOptions& options_;
  RunTotals& totals_;
  const Layout* layout_ = nullptr;
  Header header_;
  int level_ = 4;
  ArchiveSource source_;
  ReadPlan plan_;
  std::vector<FileRoute> routes_;  // per file: how this run takes it
  int64_t total_ = 0;
  EventRelay relay_;
  std::vector<ReadJob> jobs_;
  // Decoded pieces of the files in more than one, until they are put together.
  std::vector<std::unique_ptr<std::FILE, int (*)(std::FILE*)>> parts_;
  // Files in pieces put together on a decoding thread (names repeat), and
  // whether every piece of each so far was restored.
  std::vector<std::optional<FileResult>> assembled_;
  std::vector<char> pieces_ok_;
  // Per file: the output its pieces are written straight into (else null).
  std::vector<std::unique_ptr<PiecedRestore>> direct_;
  std::vector<std::vector<char>> part_state_;       // per stream and entry: how its part came out
  std::vector<std::vector<uint64_t>> part_offset_;  // per stream and entry: where in its part it starts
  std::vector<TrailerEntry> attributes_of_copies_;  // as plan_.copies
  std::vector<TrailerEntry> recorded_attributes_;   // per file, as the version's record says (with versions)
  std::unique_ptr<EntryRestore> entries_;           // what the tree held besides files
  std::vector<OwnerIds> owner_ids_;                 // per stored owner, as this machine numbers it
  bool restore_owners_ = false;
  std::vector<char> restored_here_;  // per file: 0 not written by this run, 1 written, 2 written and checked
  int threads_ = 1;
  std::unique_ptr<JobRunner> runner_;
  bool overrun_ = false;
  bool partly_decoded_ = false;  // a stream was decoded only up to its last selected entry
  const SegmentScope& scope_;
  // One segment: per file, whether its pieces there go to the pieces
  // directory; and those being written.
  std::vector<char> exported_;
  struct ExportedPiece {
    size_t stream = 0;
    size_t entry = 0;
    std::FILE* part = nullptr;  // one of parts_
  };
  std::vector<ExportedPiece> exported_pieces_;
  std::vector<std::string> pieces_used_;  // joined: the piece files read
};

// Every version of the archive, oldest first, from the chain (newest
// first); an archive no version was added to has one.
void list_versions(const VersionChain& chain, uint64_t size, const ReadPlan& plan,
                   std::vector<ArchiveVersionInfo>& versions) {
  versions.clear();
  if (chain.versions.empty()) {
    ArchiveVersionInfo only;
    only.added = static_cast<uint32_t>(plan.files);
    only.files = static_cast<int64_t>(plan.files);
    only.bytes = static_cast<int64_t>(size);
    versions.push_back(only);
    return;
  }
  for (size_t i = chain.versions.size(); i-- > 0;) {
    const ArchiveVersion& version = chain.versions[i];
    ArchiveVersionInfo info;
    info.number = version.number;
    info.time = version.time;
    info.files = version.files;
    info.added = version.added;
    info.changed = version.changed;
    info.deleted = version.deleted;
    info.bytes = static_cast<int64_t>(version.end - (i + 1 < chain.versions.size() ? chain.versions[i + 1].end : 0));
    versions.push_back(info);
  }
}

}  // namespace

bool read_checked_header(std::FILE* archive, const std::string& archive_name, std::string& raw, ArchiveEvents& events) {
  Header header;
  int level = 4;
  if (!open_header(archive, archive_name, header, level, events)) return false;
  raw = std::move(header.raw);
  return true;
}

void read_archive(std::FILE* archive, const std::string& archive_name, const ExtractOptions& options, RunTotals& totals,
                  const SegmentScope& scope) {
  ArchiveRead run(archive, archive_name, options, totals, scope);
  if (!run.plan()) return;
  if (run.joins_pieces()) {
    run.join_pieces();
    return;
  }
  run.start();
  run.relay();
  run.finish();
}

namespace {

// A file with shared runs as a listing of its version describes it: the
// type that holds most of its bytes, its own or those its runs are taken
// from, and the coded bytes they take, each run counting its part of the
// coded pieces it is taken from. (A file changed in one place has few
// coded bytes of its own.)
void describe_shared(const ReadPlan& plan, size_t f, ArchiveEntry& listed) {
  std::map<uint8_t, uint64_t> bytes_of_type;
  const auto add = [&](const PieceAt& at, uint64_t bytes) {
    const TrailerEntry& entry = plan.streams[at.stream].trailer.files[at.entry];
    const uint64_t length = plan.streams[at.stream].pieces[at.entry].length;
    bytes_of_type[entry.filter_type] += bytes;
    return length == 0 ? 0 : static_cast<int64_t>(bytes * entry.packed_size / length);
  };
  for (const PieceAt& at : plan.pieces_of[f]) add(at, plan.streams[at.stream].pieces[at.entry].length);
  for (const size_t i : plan.shares_of[f]) {
    const IndexedShare& share = plan.shares[i];
    for (const PieceAt& at : plan.pieces_of[share.source]) {
      if (!plan.streams[at.stream].verified) return;
      const SegmentPiece& piece = plan.streams[at.stream].pieces[at.entry];
      const uint64_t from = std::max(piece.offset, share.source_offset);
      const uint64_t to = std::min(piece.offset + piece.length, share.source_offset + share.length);
      if (from < to) listed.packed_bytes += add(at, to - from);
    }
  }
  const auto most = std::max_element(bytes_of_type.begin(), bytes_of_type.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  if (most != bytes_of_type.end()) listed.type = filter_type_from_byte(most->first);
}

}  // namespace

bool list_entries(std::FILE* archive, const std::string& archive_name, std::vector<ArchiveEntry>& entries,
                  ArchiveListing& listing, ArchiveEvents& events) {
  OpenedArchive archive_read;
  const bool readable = open_archive(archive, archive_name, listing.version, archive_read, events);
  const Header& header = archive_read.header;
  const ReadPlan& plan = archive_read.plan;
  const OpenedVersion& opened = archive_read.opened;
  const ArchiveSource& source = archive_read.source;
  listing.level = archive_read.level;
  std::vector<ArchiveEntry> all;
  for (const HeaderEntry& entry : header.entries) {
    ArchiveEntry listed;
    listed.size = entry.size;
    listed.name = entry.name;
    all.push_back(listed);
  }
  // The same checks as extraction's: a listing of an archive that cannot
  // be extracted fails as extraction would.
  if (!readable) {
    entries.insert(entries.end(), all.begin(), all.end());
    return false;
  }
  listing.listed_earlier = archive_read.unreadable_newest != 0;
  listing.segments = archive_read.layout->segmented() ? static_cast<int64_t>(plan.streams.size()) : 0;
  listing.version_listed = opened.number;
  list_versions(opened.chain, source.size, plan, listing.versions);
  for (size_t f = 0; f < plan.files; ++f) {
    ArchiveEntry& listed = all[f];
    const IndexedCopy* copy = plan.copy(f);
    // A copy lists as its source, with attributes and no bytes of its own.
    const size_t source = copy ? copy->source : f;
    const std::vector<PieceAt>& pieces = plan.pieces_of[source];
    if (const IndexedForm* form = plan.form(source)) listed.inflated_streams = form->streams;
    // A file renamed since is no copy of anything this version holds.
    if (copy && !plan.is_retired(source)) listed.copy_of = all[source].name;
    const bool checked = std::all_of(pieces.begin(), pieces.end(),
                                     [&](const PieceAt& at) { return plan.streams[at.stream].verified; });
    if (!checked || pieces.empty()) continue;
    const TrailerEntry& details = plan.streams[pieces[0].stream].trailer.files[pieces[0].entry];
    listed.has_details = true;
    // A stored form's first piece is its control part; the type that says
    // something is its body's.
    const PieceAt& typed = listed.inflated_streams > 0 ? pieces[1] : pieces[0];
    listed.type = filter_type_from_byte(plan.streams[typed.stream].trailer.files[typed.entry].filter_type);
    listed.mode = copy ? copy->mode : details.mode;
    listed.mtime_seconds = copy ? copy->mtime_seconds : details.mtime_seconds;
    if (copy) continue;
    for (const PieceAt& at : pieces) {
      listed.packed_bytes += static_cast<int64_t>(plan.streams[at.stream].trailer.files[at.entry].packed_size);
    }
    if (plan.has_shares(f)) describe_shared(plan, f, listed);
  }
  // A second name lists as a link to the file, not as a copy of its bytes.
  for (size_t f = 0; f < plan.files; ++f) {
    if (plan.link(f) < 0) continue;
    all[f].link_to = all[static_cast<size_t>(plan.link(f))].name;
    all[f].copy_of.clear();
  }
  for (size_t f = 0; f < all.size(); ++f) {
    if (!plan.is_retired(f)) entries.push_back(std::move(all[f]));
  }
  for (const IndexedEntry& entry : plan.tree.entries) {
    ArchiveEntry listed;
    listed.entry_type = entry.kind == EntryKind::directory       ? EntryType::directory
                        : entry.kind == EntryKind::symbolic_link ? EntryType::symbolic_link
                                                                 : EntryType::fifo;
    listed.name = entry.name;
    listed.target = entry.target;
    listed.has_details = true;  // the index, which holds it all, is intact
    listed.mode = entry.mode;
    listed.mtime_seconds = entry.mtime_seconds;
    entries.push_back(std::move(listed));
  }
  return true;
}

bool list_segments(std::FILE* archive, const std::string& archive_name, std::vector<SegmentSummary>& segments,
                   ArchiveEvents& events) {
  OpenedArchive opened;
  if (!open_archive(archive, archive_name, "", opened, events)) return false;
  const ReadPlan& plan = opened.plan;
  const ArchiveSource& source = opened.source;
  segments.assign(plan.streams.size(), {});
  for (size_t s = 0; s < plan.streams.size(); ++s) {
    const StreamToRead& stream = plan.streams[s];
    segments[s].coded_bytes = stream.limit >= 0 ? static_cast<uint64_t>(stream.limit) : source.size - stream.start;
    segments[s].pieces = stream.pieces.size();
  }
  for (size_t f = 0; f < plan.files; ++f) {
    const int64_t home = home_stream(plan, f);
    if (home >= 0) {
      ++segments[static_cast<size_t>(home)].whole_files;
      continue;
    }
    std::vector<char> counted(plan.streams.size(), 0);
    for (const PieceAt& at : plan.pieces_of[f]) {
      if (!counted[at.stream]) ++segments[at.stream].files_in_pieces;
      counted[at.stream] = 1;
    }
  }
  return true;
}

}  // namespace tolvu

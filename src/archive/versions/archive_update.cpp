// Adding a version to an archive: the files that did not change are taken
// from the segments they are in, the new and changed ones are coded by the
// one writer every archive has (sharing the chunks the archive holds), and
// their segments written after the archive's end, after the version's
// header and before its index. Nothing before the old end is written, so
// the archive up to there stays the version before.
#include "archive/versions/archive_update.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/content/content_chunks.h"
#include "archive/content/content_hash.h"
#include "archive/content/stored_form.h"
#include "archive/layout/input_files.h"
#include "archive/read/archive_open.h"
#include "archive/read/archive_reader.h"
#include "archive/read/sealed_view.h"
#include "archive/run/job_runner.h"
#include "archive/tree/tree_entries.h"
#include "archive/write/archive_writer.h"
#include "crypto/seal_format.h"
#include "crypto/sealed_file.h"
#include "platform/clock.h"
#include "platform/file_attributes.h"
#include "platform/file_range.h"
#include "platform/output_file.h"
#include "platform/pending_file.h"
#include "platform/report.h"
#include "platform/system_error.h"
#include "platform/temp_file.h"

namespace tolvu {

namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// An archive as read for adding to it: its newest version's header, plan
// and where it ends.
using ReadArchive = OpenedArchive;

// A version is added to the newest one, and only to one that was written
// whole and reads: adding past a damaged one would hide it.
bool read_structure(std::FILE* file, const std::string& name, ReadArchive& read, ArchiveEvents& events) {
  if (!open_archive(file, name, "", read, events)) return false;
  if (read.unreadable_newest != 0 || read.opened.chain.damaged_end) {
    events.problem(make_problem(ErrorCode::cannot_add, name, 0, 0, 0,
                                "its newest version does not read (tolvu -t says more)"));
    return false;
  }
  return true;
}

// Every segment of the archive read, with where it came from.
struct TakenSegment {
  IndexedSegment segment;
  SegmentOrigin origin;
};

// The segments of an archive as an index of a version would name them;
// empty (with why) when one cannot be taken as it is.
bool segments_of(const ReadArchive& read, std::vector<TakenSegment>& segments, std::string& why) {
  if (read.plan.files != read.header.entries.size()) {
    why = "its header lists files no stream holds";
    return false;
  }
  for (size_t s = 0; s < read.plan.streams.size(); ++s) {
    const StreamToRead& stream = read.plan.streams[s];
    if (!stream.verified || stream.limit < 0) {
      why = "it has no intact checksums to keep (tolvu -t says more)";
      return false;
    }
    TakenSegment taken;
    taken.segment = {stream.start, static_cast<uint64_t>(stream.limit), stream.pieces};
    if (read.plan.version) {
      taken.origin = read.plan.version->origins[s];
    } else {
      taken.origin.level = static_cast<uint8_t>(read.level);
      taken.origin.trailer_kind = read.layout->segmented() ? TrailerKind::segment : TrailerKind::single_stream;
      taken.origin.header_checksum = header_checksum_of(read.header.raw);
      taken.origin.written_start = stream.start;
    }
    segments.push_back(std::move(taken));
  }
  return true;
}

// What the archive knows of a stored file's bytes, to tell whether the
// file on disk is still the same.
struct KnownFile {
  bool checksum_known = false;  // attributes.checksum is the file's
  VersionedFile attributes;
};

KnownFile known_file(const ReadArchive& read, size_t f) {
  KnownFile known;
  const ReadPlan& plan = read.plan;
  if (plan.version && f < plan.version->files.size() && plan.version->files[f].recorded) {
    known.checksum_known = true;
    known.attributes = plan.version->files[f];
    return known;
  }
  if (const IndexedCopy* copy = plan.copy(f)) {
    known.checksum_known = true;
    known.attributes = {copy->checksum, copy->mode, copy->mtime_seconds, copy->mtime_nanoseconds};
    return known;
  }
  const std::vector<PieceAt>& pieces = plan.pieces_of[f];
  if (pieces.empty()) return known;
  const TrailerEntry& first = plan.streams[pieces[0].stream].trailer.files[pieces[0].entry];
  known.attributes = {0, first.mode, first.mtime_seconds, first.mtime_nanoseconds};
  // One piece of the file's own bytes: its checksum is the file's.
  if (pieces.size() == 1 && !plan.form(f) && !plan.has_shares(f)) {
    known.checksum_known = true;
    known.attributes.checksum = first.content_hash;
  }
  return known;
}

// True when the stored bytes of a file in pieces (its own bytes, or its
// stored form built again from the file now, as the writer builds it)
// match every piece's checksum.
bool pieces_match(const ReadArchive& read, size_t f, const std::string& path, int64_t size) {
  const ReadPlan& plan = read.plan;
  if (plan.has_shares(f) || plan.copy(f) || plan.pieces_of[f].empty()) return false;
  FilePtr input(platform::open_regular_file(path), std::fclose);
  if (!input) return false;
  int stored = fileno(input.get());
  std::optional<FormFile> form;
  if (const IndexedForm* indexed = plan.form(f)) {
    if (size > kLargestSearched) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), input.get()) != bytes.size()) return false;
    form = form_of_bytes(bytes);
    if (!form || form->built.total_bytes != indexed->stored_length) return false;
    stored = fileno(form->file.get());
  }
  // The pieces cover the stored bytes, whose length the caller or the form
  // checked.
  for (const PieceAt& at : plan.pieces_of[f]) {
    const SegmentPiece& piece = plan.streams[at.stream].pieces[at.entry];
    if (checksum_of_range(stored, piece.offset, piece.length) !=
        plan.streams[at.stream].trailer.files[at.entry].content_hash) {
      return false;
    }
  }
  return true;
}

// Chunks as a version records them: their lengths and XXH3-128 in order.
std::vector<RecordedChunk> recorded_chunks(const std::vector<Chunk>& chunks) {
  std::vector<RecordedChunk> recorded;
  for (const Chunk& chunk : chunks) recorded.push_back({chunk.length, chunk.strong_low, chunk.strong_high});
  return recorded;
}

// One input as found now.
struct FoundFile {
  InputFile input;
  int64_t size = 0;
  uint64_t links = 1;  // names the file has (a hard link is coded with its others)
  platform::FileAttributes attributes;
  FileDigest digest;
  std::vector<RecordedChunk> chunks;
};

// chunked: the file's chunks are wanted too.
bool look_at(const InputFile& input, bool chunked, FoundFile& found) {
  FilePtr file(platform::open_regular_file(input.path), std::fclose);
  if (!file || !platform::read_attributes(file.get(), found.attributes)) return false;
  struct stat info;
  if (fstat(fileno(file.get()), &info) != 0) return false;
  found.input = input;
  found.size = static_cast<int64_t>(info.st_size);
  found.links = static_cast<uint64_t>(info.st_nlink);
  if (!digest_file(file.get(), found.size, found.digest)) return false;
  // The chunks later versions may share, as the file's own bytes.
  std::vector<Chunk> chunks;
  if (chunked && found.size >= static_cast<int64_t>(2 * kSmallestChunk) && std::fseek(file.get(), 0, SEEK_SET) == 0 &&
      chunks_of_file(file.get(), static_cast<uint64_t>(found.size), chunks)) {
    found.chunks = recorded_chunks(chunks);
  }
  return true;
}

// The extended attributes item has in items (ascending), or none.
const std::vector<platform::ExtendedAttribute>& attributes_in(const std::vector<AttributedItem>& items, size_t item) {
  static const std::vector<platform::ExtendedAttribute> kNone;
  const auto at = std::lower_bound(items.begin(), items.end(), item,
                                   [](const AttributedItem& a, size_t wanted) { return a.item < wanted; });
  return at != items.end() && at->item == item ? at->attributes : kNone;
}

// The same directories, links and FIFOs, with the same attributes
// (extended ones too).
bool same_entries(const IndexedTree& now, const IndexedTree& before) {
  const auto key = [](const IndexedTree& tree) {
    std::vector<std::tuple<std::string, EntryKind, std::string, uint16_t, int64_t, uint32_t,
                           std::vector<std::pair<std::string, std::string>>>>
        keys;
    for (size_t i = 0; i < tree.entries.size(); ++i) {
      const IndexedEntry& e = tree.entries[i];
      std::vector<std::pair<std::string, std::string>> attributes;
      for (const platform::ExtendedAttribute& a : attributes_in(tree.entry_attributes, i)) {
        attributes.emplace_back(a.name, a.value);
      }
      keys.emplace_back(e.name, e.kind, e.target, e.mode, e.mtime_seconds, e.mtime_nanoseconds, std::move(attributes));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  return key(now) == key(before);
}

// Passes on what the coding of the new files says, but not its end: the
// run's end is the version's.
class CodingEvents final : public ArchiveEvents {
 public:
  explicit CodingEvents(ArchiveEvents& events) : events_(events) {}
  void file_started(int64_t size, std::string_view name) override { events_.file_started(size, name); }
  void note(std::string_view text) override { events_.note(text); }
  void file_finished(std::string_view name, const FileResult& result) override { events_.file_finished(name, result); }
  void problem(const Problem& problem) override { events_.problem(problem); }
  void progress(int64_t done) override { events_.progress(done); }
  void info(std::string_view text) override { events_.info(text); }
  void started(int64_t bytes) override { events_.started(bytes); }
  void run_progress(const RunProgress& progress) override { events_.run_progress(progress); }
  void finished(const RunSummary& summary) override { summary_ = summary; }
  const RunSummary& summary() const { return summary_; }

 private:
  ArchiveEvents& events_;
  RunSummary summary_;
};

class ArchiveUpdate {
 public:
  ArchiveUpdate(const std::string& path, const std::vector<std::string>& names, const CompressOptions& options,
                RunTotals& totals)
      : path_(path), names_(names), options_(options), totals_(totals) {}

  // A new archive: its first version, with a record of its own so that the
  // next one knows every file's checksum and chunks.
  void create() {
    if (options_.encrypt && (options_.indexed || options_.passphrase.empty())) {
      totals_.problem(make_problem(ErrorCode::cannot_encrypt, path_, 0, 0, 0,
                                   options_.indexed ? "the indexed form has no encryption" : "no passphrase"));
      return;
    }
    errno = 0;
    std::FILE* archive = pending_.create(path_);
    if (!archive) {
      totals_.problem(system_problem(ErrorCode::archive_write, path_));
      return;
    }
    CompressOptions own = options_;
    own.level = level_ = options_.level >= 0 ? std::clamp(options_.level, 0, 9) : 4;
    own.archive_identity = identity_of(archive);
    find_changes(own);
    if (coded_.empty()) {
      totals_.problem(make_problem(ErrorCode::no_files));
      return;
    }
    // Encrypted: written and read back as plaintext in memory, then sealed
    // into the file as its first part.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> plain(options_.encrypt ? plain_memory_file() : nullptr,
                                                          std::fclose);
    if (options_.encrypt && !plain) {
      totals_.problem(system_problem(ErrorCode::temp_file, "memory"));
      return;
    }
    std::FILE* work = plain ? plain.get() : archive;
    if (!code_new_files(own) || !write_version(work) || !read_back(work, 0)) return;
    if (plain && !seal_new(archive, plain.get())) return;
    errno = 0;
    if (!pending_.commit()) {
      totals_.problem(commit_problem(path_, errno));
      return;
    }
    finish_run(static_cast<int64_t>(written_end_));
  }

  void run() {
    errno = 0;
    const int descriptor = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0 && errno == ENOENT) {
      create();
      return;
    }
    if (descriptor < 0) {
      totals_.problem(system_problem(ErrorCode::archive_unreadable, path_));
      return;
    }
    archive_.reset(fdopen(descriptor, "r+b"));
    if (!archive_) {
      ::close(descriptor);
      totals_.problem(system_problem(ErrorCode::archive_unreadable, path_));
      return;
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
      totals_.problem(make_problem(ErrorCode::cannot_add, path_, 0, 0, 0, "not a regular file"));
      return;
    }
    archive_time_ = static_cast<int64_t>(info.st_mtime);
    // Two runs adding at once would write over each other's version.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      totals_.problem(make_problem(ErrorCode::archive_busy, path_));
      return;
    }
    // An encrypted archive takes a version under its own key, checked
    // before anything is coded; its plaintext is read and written in memory
    // and what the version adds sealed as its next part.
    std::FILE* work = archive_.get();
    switch (open_sealed(descriptor, path_, options_.passphrase, sealed_, totals_)) {
      case SealedOpen::failed: return;
      case SealedOpen::opened: work = sealed_.plain.get(); break;
      case SealedOpen::plain:
        if (options_.encrypt) {
          totals_.problem(make_problem(ErrorCode::cannot_add, path_, 0, 0, 0,
                                       "it is not encrypted, and a version of it cannot be"));
          return;
        }
        break;
    }
    if (!read_structure(work, path_, old_, totals_)) return;
    std::string why;
    if (!segments_of(old_, segments_, why)) {
      totals_.problem(make_problem(ErrorCode::cannot_add, path_, 0, 0, 0, why));
      return;
    }
    level_ = options_.level >= 0 ? std::clamp(options_.level, 0, 9) : old_.level;
    CompressOptions own = options_;
    own.level = level_;
    own.archive_identity = identity_of(archive_.get());
    find_changes(own);
    if (added_ + changed_ + deleted_ + touched_ == 0 && !entries_changed_) {
      totals_.info(path_ + ": nothing changed; no version added");
      finish_run(0);
      return;
    }
    if (!coded_.empty() && !code_new_files(own)) return;
    if (!write_version(work) || !read_back(work, old_.source.size)) return;
    if (sealed_.plain && !seal_appended(descriptor, sealed_.keys, sealed_.reader.append_position(), work,
                                        old_.source.size, written_end_)) {
      totals_.problem(system_problem(ErrorCode::archive_write, path_));
      return;
    }
    // What was coded against what the archive took for it.
    finish_run(static_cast<int64_t>(written_end_ - old_.source.size));
  }

 private:
  // Which inputs are new or changed, which stored files are kept.
  void find_changes(const CompressOptions& options) {
    bool left_out = false;
    std::vector<InputEntry> entries;
    const std::vector<InputFile> inputs = expand_inputs(names_, options.directory, options.exclude,
                                                        options.archive_identity, &totals_, left_out, &entries);
    // Directories, links and FIFOs are the tree's as it is now (they cost
    // nothing to keep again); a directory is empty or not by the files
    // found in it.
    std::vector<HeaderFile> found;
    for (const InputFile& input : inputs) found.push_back({0, input.stored, input.path, 0, {}});
    const TreeScan scan = scan_tree(entries, found, options.owners, options.xattrs, totals_, left_out,
                                    catalogued() ? kLongestCatalogName : format::kLongestReadableLine);
    entries_ = scan.tree;
    // An archive that holds no tree could not have held what this one
    // has; the directories that hold files alone are no change.
    entries_changed_ = old_.plan.tree.entries.empty() ? scan.needs_segmented() || !scan.tree.entry_attributes.empty()
                                                      : !same_entries(entries_, old_.plan.tree);
    std::map<std::string, size_t> stored;  // current name -> file
    const size_t old_files = old_.header.entries.size();
    for (size_t f = 0; f < old_files; ++f) {
      if (!old_.plan.is_retired(f)) stored[old_.header.entries[f].name] = f;
    }
    kept_.assign(old_files, 0);
    files_.resize(old_files);
    chunks_.assign(old_files, {});
    for (size_t f = 0; f < old_files; ++f) {
      files_[f] = known_file(old_, f).attributes;
      if (old_.plan.version && f < old_.plan.version->chunks.size()) chunks_[f] = old_.plan.version->chunks[f];
    }
    // Files new to the archive, or changed, are chunked as they are coded;
    // a file kept from an archive without a record is chunked here.
    const bool chunk_here = old_.layout && !all_recorded();
    const std::map<std::pair<int64_t, uint64_t>, uint32_t> held = bytes_held();
    for (size_t i = 0; i < inputs.size(); ++i) {
      const InputFile& input = inputs[i];
      FoundFile found;
      if (!look_at(input, chunk_here, found)) {
        // Said when it is coded, as any unreadable input.
        coded_.push_back(input);
        continue;
      }
      const auto at = stored.find(input.stored);
      if (at == stored.end()) {
        ++added_;
        if (!copy_of_held(held, found, i)) {
          coded_.push_back(input);
          coded_digests_[input.stored] = found.digest.checksum;
        }
        continue;
      }
      const size_t f = at->second;
      stored.erase(at);
      const KnownFile known = known_file(old_, f);
      const bool same_bytes = found.size == old_.header.entries[f].size &&
                              (known.checksum_known ? known.attributes.checksum == found.digest.checksum
                                                    : pieces_match(old_, f, input.path, found.size));
      // Other extended attributes (without --no-xattrs, which looks at
      // none: a kept file keeps what it had) make a changed file, stored as
      // a new line (a copy of the bytes the archive holds).
      const bool same_xattrs = !options.xattrs || attributes_in(entries_.file_attributes, i) ==
                                                      attributes_in(old_.plan.tree.file_attributes, f);
      if (!same_bytes || !same_xattrs) {
        ++changed_;
        if (!copy_of_held(held, found, i)) {
          coded_.push_back(input);
          coded_digests_[input.stored] = found.digest.checksum;
        }
        continue;
      }
      kept_[f] = 1;
      // A file kept from an archive without a record: its chunks as they
      // are now, which are its stored bytes unless it has a stored form.
      if (!recorded(f) && !old_.plan.form(f)) {
        chunks_[f] = std::move(found.chunks);
        if (!chunks_[f].empty()) newly_chunked_.push_back(static_cast<uint32_t>(f));
      }
      const VersionedFile now{found.digest.checksum, found.attributes.mode, found.attributes.mtime_seconds,
                              found.attributes.mtime_nanoseconds};
      if (now.mode != known.attributes.mode || now.mtime_seconds != known.attributes.mtime_seconds ||
          now.mtime_nanoseconds != known.attributes.mtime_nanoseconds) {
        ++touched_;
      }
      files_[f] = now;
    }
    deleted_ = static_cast<uint32_t>(stored.size());
  }

  // The bytes the archive holds whole, by size and checksum: the file
  // (never a copy itself) a copy of them is restored from. A file renamed
  // or moved, or a directory of them, is a copy of its bytes where they
  // are, not coded again; it is known as an unchanged file is, by the
  // checksum -u reads.
  std::map<std::pair<int64_t, uint64_t>, uint32_t> bytes_held() const {
    std::map<std::pair<int64_t, uint64_t>, uint32_t> held;
    const ReadPlan& plan = old_.plan;
    for (size_t f = 0; f < old_.header.entries.size(); ++f) {
      const int64_t size = old_.header.entries[f].size;
      const KnownFile known = known_file(old_, f);
      if (size <= 0 || !known.checksum_known) continue;
      const IndexedCopy* copy = plan.copy(f);
      const size_t source = copy ? copy->source : f;
      if (source >= plan.pieces_of.size() || plan.pieces_of[source].empty()) continue;
      held.try_emplace({size, known.attributes.checksum}, static_cast<uint32_t>(source));
    }
    return held;
  }

  // Input i (found) as a copy of bytes the archive holds, if it has them;
  // a file with other names too is coded with them.
  bool copy_of_held(const std::map<std::pair<int64_t, uint64_t>, uint32_t>& held, const FoundFile& found, size_t i) {
    if (found.links > 1) return false;
    const auto at = held.find({found.size, found.digest.checksum});
    if (at == held.end()) return false;
    copied_.push_back({found.input,
                       found.size,
                       at->second,
                       {found.digest.checksum, found.attributes.mode, found.attributes.mtime_seconds,
                        found.attributes.mtime_nanoseconds},
                       i});
    return true;
  }

  // A record of the archive read speaks of stored file f.
  bool recorded(size_t f) const {
    return old_.plan.version && f < old_.plan.version->files.size() && old_.plan.version->files[f].recorded;
  }
  bool all_recorded() const {
    for (size_t f = 0; f < old_.header.entries.size(); ++f) {
      if (!recorded(f)) return false;
    }
    return true;
  }

  // The chunks of the archive's files that later bytes may share: those
  // within each file's coded pieces (a run a file took from another is
  // not coded there), by their offsets in its stored bytes.
  void gather_prior_chunks() {
    const ReadPlan& plan = old_.plan;
    for (size_t f = 0; f < chunks_.size(); ++f) {
      if (chunks_[f].empty() || plan.copy(f) || f >= plan.pieces_of.size()) continue;
      std::vector<std::pair<uint64_t, uint64_t>> coded;
      for (const PieceAt& at : plan.pieces_of[f]) {
        const SegmentPiece& piece = plan.streams[at.stream].pieces[at.entry];
        coded.push_back({piece.offset, piece.offset + piece.length});
      }
      std::vector<Chunk> usable;
      uint64_t offset = 0;
      size_t r = 0;
      for (const RecordedChunk& chunk : chunks_[f]) {
        const uint64_t end = offset + chunk.length;
        while (r < coded.size() && coded[r].second <= offset) ++r;
        if (r < coded.size() && coded[r].first <= offset && end <= coded[r].second) {
          usable.push_back({offset, chunk.length, chunk.low, chunk.high});
        }
        offset = end;
      }
      if (usable.empty()) continue;
      prior_.of.push_back(std::move(usable));
      prior_file_.push_back(static_cast<uint32_t>(f));
    }
  }

  // The new and changed files coded as segments of their own, not yet
  // written anywhere; false (reported) when that failed.
  bool code_new_files(const CompressOptions& options) {
    gather_prior_chunks();
    CodingEvents events(totals_);
    RunTotals coding(events, true, false, platform::clock_ms());
    // Its files are planned in the form they go into (its longest names).
    CompressOptions own = options;
    own.indexed = !catalogued();
    guarded(coding, [&] { code_version_part(path_, coded_, own, prior_, old_.layout != nullptr, coding, part_); });
    if (!coding.finished_run()) return false;
    coded_summary_ = events.summary();
    return true;
  }

  bool write_version(std::FILE* out) {
    const uint64_t old_end = old_.layout ? old_.source.size : 0;
    const size_t old_files = old_.header.entries.size();
    const uint32_t shift = static_cast<uint32_t>(old_files);
    const std::vector<PlannedFile>& fresh = part_.plan.files;
    // Its files: every file of the archive read, in its place (kept, or
    // retired), then the new ones; its own header holds the new lines only,
    // the others are the version before's, inherited as they are.
    std::vector<HeaderFile> listed;
    for (const PlannedFile& file : fresh) listed.push_back({file.size, file.name, {}, 0, {}});
    // Then the copies of bytes the archive holds.
    for (const CopiedFile& copied : copied_) listed.push_back({copied.size, copied.input.stored, {}, 0, {}});
    const bool catalogued = this->catalogued();
    Header header = header_of(catalogued ? catalog_layout() : segmented_layout(), level_, listed);
    header.offset = old_end;

    SegmentIndex index;
    index.header_checksum = header_checksum_of(header.raw);
    index.files = static_cast<uint32_t>(old_files + listed.size());
    VersionRecord version;
    version.number = old_.layout ? old_.opened.number + 1 : 1;
    version.time = static_cast<int64_t>(std::time(nullptr));
    version.first_time = !old_.layout                         ? version.time
                         : old_.opened.chain.versions.empty() ? archive_time_
                                                              : old_.opened.chain.versions.back().time;
    version.previous_end = old_end;
    version.added = added_;
    version.changed = changed_ + touched_;
    version.deleted = deleted_;
    for (const TakenSegment& taken : segments_) {
      index.segments.push_back(taken.segment);
      version.origins.push_back(taken.origin);
    }
    index.forms = old_.plan.forms;
    index.copies = old_.plan.copies;
    index.shares = old_.plan.shares;
    version.inherited = shift;
    for (size_t f = 0; f < old_files; ++f) {
      if (!kept_[f]) version.retired.push_back(static_cast<uint32_t>(f));
      // What changed of a kept line: its mode or time, or (where no record
      // spoke of it) everything now known of it.
      if (kept_[f] && (!recorded(f) || !(files_[f] == old_.plan.version->files[f]))) {
        VersionedFile now = files_[f];
        now.recorded = true;
        version.touched.push_back({static_cast<uint32_t>(f), now});
      }
    }
    // Kept files are found in the walk's order, not the archive's; the
    // record lists lines ascending.
    std::vector<uint32_t> chunked = newly_chunked_;
    std::sort(chunked.begin(), chunked.end());
    for (const uint32_t f : chunked) version.chunked.push_back({f, chunks_[f]});
    // The new segments, written back to back after the header as any
    // segmented archive's are, each with a trailer of this version's header.
    std::vector<CodedStream> streams;
    std::vector<const TrailerEntry*> first_entry(fresh.size(), nullptr);
    for (size_t s = 0; s < part_.segments.size(); ++s) {
      const CheckedSegment& coded = part_.segments[s];
      std::vector<SegmentPiece> pieces = part_.plan.pieces(s);
      for (size_t e = 0; e < pieces.size(); ++e) {
        if (!first_entry[pieces[e].file]) first_entry[pieces[e].file] = &coded.entries[e];
        pieces[e].file += shift;
      }
      streams.push_back({part_.files[s].get(), static_cast<int64_t>(coded.coded_bytes), std::move(pieces),
                         coded.entries});
    }
    for (IndexedForm form : part_.plan.forms()) {
      form.file += shift;
      index.forms.push_back(form);
    }
    for (IndexedCopy copy : part_.plan.copies) {
      copy.file += shift;
      copy.source += shift;
      index.copies.push_back(copy);
    }
    for (size_t k = 0; k < copied_.size(); ++k) {
      const CopiedFile& copied = copied_[k];
      index.copies.push_back({static_cast<uint32_t>(shift + fresh.size() + k), copied.source, copied.now.checksum,
                              copied.now.mode, copied.now.mtime_seconds, copied.now.mtime_nanoseconds});
    }
    for (IndexedShare share : part_.plan.shares) {
      share.file += shift;
      share.source = share.source & kPriorSource ? prior_file_[share.source & ~kPriorSource] : share.source + shift;
      index.shares.push_back(share);
    }
    // By file then offset, as an index keeps them.
    std::sort(index.shares.begin(), index.shares.end(), [](const IndexedShare& a, const IndexedShare& b) {
      return std::pair{a.file, a.offset} < std::pair{b.file, b.offset};
    });
    index.tree = version_tree(old_files);
    std::vector<const IndexedCopy*> copy_of(fresh.size(), nullptr);
    for (const IndexedCopy& copy : part_.plan.copies) copy_of[copy.file] = &copy;
    for (size_t f = 0; f < fresh.size(); ++f) {
      VersionedFile file;
      if (const IndexedCopy* copy = copy_of[f]) {
        file = {copy->checksum, copy->mode, copy->mtime_seconds, copy->mtime_nanoseconds};
      } else if (first_entry[f]) {
        file = {0, first_entry[f]->mode, first_entry[f]->mtime_seconds, first_entry[f]->mtime_nanoseconds};
      }
      // The checksum the walk read; the coding checked the bytes it coded.
      const auto digest = coded_digests_.find(fresh[f].name);
      if (digest != coded_digests_.end()) file.checksum = digest->second;
      version.files.push_back(file);
      // The chunks of its stored bytes (a stored form's, for one held so),
      // as the coding cut them.
      version.chunks.push_back(f < part_.chunks.size() ? recorded_chunks(part_.chunks[f])
                                                       : std::vector<RecordedChunk>{});
    }
    for (const CopiedFile& copied : copied_) {
      VersionedFile file = copied.now;
      file.recorded = true;
      version.files.push_back(file);
      version.chunks.push_back({});
    }
    uint32_t current = 0;
    for (size_t f = 0; f < old_files; ++f) current += kept_[f];
    version.file_count = current + static_cast<uint32_t>(fresh.size() + copied_.size());
    index.version = std::move(version);

    // After a version with a record (or any catalogued one), a version
    // holds what it added only; the rest is read from the versions before it.
    SegmentIndex written = index;
    if (old_.plan.version || (old_.layout && catalogued)) keep_own(written, shift);
    errno = 0;
    uint64_t end = 0;
    // A version cut short before left bytes past the end: no part of it.
    bool ok = (old_.opened.chain.cut_at == 0 || ftruncate(fileno(out), static_cast<off_t>(old_end)) == 0) &&
              fseeko(out, static_cast<off_t>(old_end), SEEK_SET) == 0 &&
              std::fwrite(header.raw.data(), 1, header.raw.size(), out) == header.raw.size() &&
              write_segmented_end(out, header.end(), level_, streams, written, end,
                                  catalogued ? &header.entries : nullptr) &&
              std::fflush(out) == 0 && fsync(fileno(out)) == 0;
    if (!ok) {
      const int error = platform::write_error(out);
      // What was written of the version is taken back: the archive ends
      // where it did (and if even that fails, the reader ignores a
      // version cut short).
      if (ftruncate(fileno(out), static_cast<off_t>(old_end)) != 0) {
      }
      totals_.problem(system_problem(ErrorCode::archive_write, path_, error));
      return false;
    }
    written_end_ = end;
    written_number_ = index.version->number;
    written_files_ = index.files;
    // What the reader must find: the index the version holds, with what it
    // inherits.
    const size_t own = part_.segments.size();
    index.segments.insert(index.segments.end(), written.segments.end() - static_cast<std::ptrdiff_t>(own),
                          written.segments.end());
    std::vector<SegmentOrigin>& origins = index.version->origins;
    const std::vector<SegmentOrigin>& written_origins = written.version->origins;
    origins.insert(origins.end(), written_origins.end() - static_cast<std::ptrdiff_t>(own), written_origins.end());
    whole_index_ = std::move(index);
    return true;
  }

  // A version is of its archive's form: catalogued after a catalogued
  // one, or for a new archive unless the indexed form was asked for.
  bool catalogued() const { return old_.layout ? old_.layout->catalogued() : !options_.indexed || options_.encrypt; }

  // The plaintext of a new encrypted archive sealed into its file.
  bool seal_new(std::FILE* archive, std::FILE* plain) {
    crypto::SealKeys keys;
    int error = 0;
    if (!begin_sealed_file(archive, options_, keys, error) ||
        !seal_appended(fileno(archive), keys, crypto::PartPosition{}, plain, 0, written_end_)) {
      totals_.problem(system_problem(ErrorCode::archive_write, path_, error));
      return false;
    }
    return true;
  }

  // The version just written, read back as every command reads it: the
  // chain of versions to it, its header and index, and the frame of every
  // segment it added. A version that does not read is taken back (the
  // archive ends where it did) and said; a -u that succeeds wrote one that
  // reads.
  bool read_back(std::FILE* out, uint64_t old_end) {
    HeldEvents said;
    OpenedArchive back;
    std::string why;
    if (!open_archive(out, path_, "", back, said) || back.unreadable_newest != 0) {
      why = said.cause(path_);
    } else if (back.opened.chain.cut_at != 0 || back.source.size != written_end_ ||
               back.opened.number != written_number_) {
      why = "the archive does not end with it";
    } else if (back.plan.files != written_files_) {
      why = "its index does not hold every file";
    } else if (!reads_as_written(back.plan)) {
      why = "its index reads otherwise than it was written";
    } else {
      for (const StreamToRead& stream : back.plan.streams) {
        if (stream.start >= old_end && !stream.verified) why = "a segment it added has no intact trailer";
      }
    }
    if (why.empty()) {
      if (written_number_ > 1) {
        totals_.info(format_message("%s: version %u: %u added, %u changed, %u deleted; the archive is now %llu bytes",
                                    path_.c_str(), written_number_, added_, changed_ + touched_, deleted_,
                                    static_cast<unsigned long long>(written_end_)));
      }
      return true;
    }
    errno = 0;
    if (ftruncate(fileno(out), static_cast<off_t>(old_end)) != 0 || fsync(fileno(out)) != 0) {
      totals_.problem(system_problem(ErrorCode::archive_write, path_));
    }
    totals_.problem(make_problem(ErrorCode::cannot_add, path_, 0, 0, 0,
                                 "the version written did not read back (" + why + "), and was taken back"));
    return false;
  }

  // index without what the version before holds (its segments, the
  // tables of its lines, the lines retired before).
  void keep_own(SegmentIndex& index, uint32_t shift) const {
    VersionRecord& version = *index.version;
    const auto taken = static_cast<std::ptrdiff_t>(segments_.size());
    index.segments.erase(index.segments.begin(), index.segments.begin() + taken);
    version.origins.erase(version.origins.begin(), version.origins.begin() + taken);
    std::erase_if(index.forms, [shift](const IndexedForm& form) { return form.file < shift; });
    std::erase_if(index.copies, [shift](const IndexedCopy& copy) { return copy.file < shift; });
    std::erase_if(index.shares, [shift](const IndexedShare& share) { return share.file < shift; });
    if (!index.tree.file_owners.empty()) {
      index.tree.file_owners.erase(index.tree.file_owners.begin(), index.tree.file_owners.begin() + shift);
    }
    std::erase_if(index.tree.links, [shift](const IndexedLink& link) { return link.file < shift; });
    std::erase_if(index.tree.file_attributes, [shift](const AttributedItem& item) { return item.item < shift; });
    std::erase_if(version.retired, [this](uint32_t file) { return old_.plan.is_retired(file); });
    version.inherits_index = true;
  }

  // The plan a reader made of the version against the index it was
  // written from: the same segments, pieces and tables.
  bool reads_as_written(const ReadPlan& plan) const {
    const SegmentIndex& index = whole_index_;
    // A copy's mode and time are the version record's.
    const auto same_copies = [](const std::vector<IndexedCopy>& a, const std::vector<IndexedCopy>& b) {
      return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const IndexedCopy& x, const IndexedCopy& y) {
        return x.file == y.file && x.source == y.source && x.checksum == y.checksum;
      });
    };
    if (plan.streams.size() != index.segments.size() || plan.forms != index.forms ||
        !same_copies(plan.copies, index.copies) || plan.shares != index.shares || plan.tree.links != index.tree.links ||
        plan.tree.entries.size() != index.tree.entries.size() ||
        plan.tree.file_attributes != index.tree.file_attributes ||
        plan.tree.entry_attributes != index.tree.entry_attributes) {
      return false;
    }
    for (size_t s = 0; s < plan.streams.size(); ++s) {
      if (plan.streams[s].start != index.segments[s].start || plan.streams[s].pieces != index.segments[s].pieces) {
        return false;
      }
    }
    std::vector<uint32_t> retired;
    for (size_t f = 0; f < plan.files; ++f) {
      if (plan.is_retired(f)) retired.push_back(static_cast<uint32_t>(f));
    }
    return retired == index.version->retired;
  }

  // What the version's tree holds: the owners of every stored file (kept
  // ones as the archive had them, new ones as coded), the hard links of
  // the version before and of the new files, and the tree's entries now.
  IndexedTree version_tree(size_t old_files) const {
    IndexedTree tree;
    std::map<std::tuple<uint32_t, uint32_t, std::string, std::string>, uint32_t> known;
    const auto owner_in = [&](const IndexedTree& from, uint32_t owner) -> uint32_t {
      if (owner >= from.owners.size()) return kNoOwner;
      const IndexedOwner& o = from.owners[owner];
      const auto [at, added] = known.try_emplace({o.user_id, o.group_id, o.user, o.group},
                                                 static_cast<uint32_t>(tree.owners.size()));
      if (added) tree.owners.push_back(o);
      return at->second;
    };
    const IndexedTree& old_tree = old_.plan.tree;
    const IndexedTree& fresh_tree = part_.plan.tree;
    if (!old_tree.file_owners.empty() || !fresh_tree.file_owners.empty() ||
        (!copied_.empty() && !entries_.file_owners.empty())) {
      for (size_t f = 0; f < old_files; ++f) {
        tree.file_owners.push_back(f < old_tree.file_owners.size() ? owner_in(old_tree, old_tree.file_owners[f])
                                                                   : kNoOwner);
      }
      for (size_t f = 0; f < part_.plan.files.size(); ++f) {
        tree.file_owners.push_back(f < fresh_tree.file_owners.size() ? owner_in(fresh_tree, fresh_tree.file_owners[f])
                                                                     : kNoOwner);
      }
      for (const CopiedFile& copied : copied_) {
        tree.file_owners.push_back(copied.input_index < entries_.file_owners.size()
                                       ? owner_in(entries_, entries_.file_owners[copied.input_index])
                                       : kNoOwner);
      }
    }
    // A link whose target is no longer in the tree restores as the copy
    // it also is.
    // Extended attributes: the kept lines' as the archive had them, the new
    // ones' as coded or found; the entries' as the tree is now.
    tree.file_attributes = old_tree.file_attributes;
    for (AttributedItem item : fresh_tree.file_attributes) {
      item.item += static_cast<uint32_t>(old_files);
      tree.file_attributes.push_back(std::move(item));
    }
    for (size_t k = 0; k < copied_.size(); ++k) {
      const auto& found = attributes_in(entries_.file_attributes, copied_[k].input_index);
      if (!found.empty()) {
        tree.file_attributes.push_back({static_cast<uint32_t>(old_files + part_.plan.files.size() + k), found});
      }
    }
    tree.entry_attributes = entries_.entry_attributes;
    tree.links = old_tree.links;
    for (IndexedLink link : fresh_tree.links) {
      link.file += static_cast<uint32_t>(old_files);
      link.target += static_cast<uint32_t>(old_files);
      tree.links.push_back(link);
    }
    for (IndexedEntry entry : entries_.entries) {
      entry.owner = owner_in(entries_, entry.owner);
      tree.entries.push_back(std::move(entry));
    }
    return tree;
  }

  void finish_run(int64_t archive_bytes) {
    totals_.finish(coded_summary_.file_bytes, archive_bytes, std::max(1, coded_summary_.threads),
                   coded_summary_.segments);
  }

  const std::string& path_;
  const std::vector<std::string>& names_;
  const CompressOptions& options_;
  RunTotals& totals_;
  FilePtr archive_{nullptr, std::fclose};
  int64_t archive_time_ = 0;
  ReadArchive old_;
  std::vector<TakenSegment> segments_;
  int level_ = 4;
  std::vector<char> kept_;            // per stored file: in the new version as it is
  std::vector<VersionedFile> files_;  // per stored file, as the new version says
  std::vector<InputFile> coded_;      // the files to code
  // A file whose bytes the archive holds whole (renamed, moved, restored
  // as it was): a copy of the stored file that holds them.
  struct CopiedFile {
    InputFile input;
    int64_t size = 0;
    uint32_t source = 0;  // stored file
    VersionedFile now;
    size_t input_index = 0;  // among the inputs found (for its owner)
  };
  std::vector<CopiedFile> copied_;
  std::map<std::string, uint64_t> coded_digests_;   // by stored name
  std::vector<std::vector<RecordedChunk>> chunks_;  // per stored file, as the new version records them
  std::vector<uint32_t> newly_chunked_;             // stored files whose chunks this run found
  platform::PendingFile pending_;
  SealedView sealed_;    // an encrypted archive's plaintext and key
  IndexedTree entries_;  // the tree's directories, links and FIFOs now
  bool entries_changed_ = false;
  uint64_t written_end_ = 0;
  SegmentIndex whole_index_;  // as written, with what it inherits
  uint32_t written_number_ = 0;
  uint64_t written_files_ = 0;
  uint32_t added_ = 0, changed_ = 0, deleted_ = 0, touched_ = 0;
  PriorChunks prior_;
  std::vector<uint32_t> prior_file_;  // per prior source: the stored file it is
  VersionPart part_;
  RunSummary coded_summary_;
};

}  // namespace

void update_archive_file(const std::string& path, const std::vector<std::string>& names, const CompressOptions& options,
                         RunTotals& totals) {
  ArchiveUpdate(path, names, options, totals).run();
}

}  // namespace tolvu

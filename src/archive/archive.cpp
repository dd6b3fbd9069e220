// The library's entry points: archives named by path or given as open
// streams, pipes kept in a temporary file first, every run counted by one
// RunTotals and guarded by one catch.
#include "tolvu/archive.h"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

#include "archive/format/segmented_header.h"
#include "archive/format/single_stream_header.h"
#include "archive/read/archive_reader.h"
#include "archive/read/sealed_view.h"
#include "archive/run/job_runner.h"
#include "archive/run/run_totals.h"
#include "archive/versions/archive_update.h"
#include "archive/write/archive_writer.h"
#include "platform/clock.h"
#include "platform/pending_file.h"
#include "platform/report.h"
#include "platform/temp_file.h"

namespace tolvu {

namespace {

// Spools of more than this are said: they take room in TMPDIR.
constexpr int64_t kLargeSpool = int64_t{1} << 30;

// A copy of a stream in a temporary file, at its start: its header, read
// and checked first so that what is no archive is never kept, then the
// rest. Null (reported) when the header is not one or no copy can be made.
std::FILE* spool(std::FILE* stream, const std::string& name, ArchiveEvents& events) {
  std::string header;
  if (!read_checked_header(stream, name, header, events)) return nullptr;
  errno = 0;
  std::FILE* copy = platform::create_temp_file();
  if (!copy) {
    events.problem(system_problem(ErrorCode::temp_file, platform::temp_directory()));
    return nullptr;
  }
  int64_t kept = static_cast<int64_t>(header.size());
  char block[1 << 16];
  size_t got;
  bool written = std::fwrite(header.data(), 1, header.size(), copy) == header.size();
  while (written && (got = std::fread(block, 1, sizeof block, stream)) > 0) {
    written = std::fwrite(block, 1, got, copy) == got;
    kept += static_cast<int64_t>(got);
  }
  if (kept > kLargeSpool) {
    events.info(format_message("%s: %lld MB of the archive kept in a temporary file, to check it before extracting",
                               name.c_str(), static_cast<long long>(kept >> 20)));
  }
  if (std::ferror(stream) || std::ferror(copy) || std::fflush(copy) != 0) {
    events.problem(system_problem(ErrorCode::archive_unreadable, name));
    std::fclose(copy);
    return nullptr;
  }
  std::rewind(copy);
  return copy;
}

// Runs body over the archive as a seekable file: the stream itself, or for
// a pipe (whose checks come last, while every file must be checked as it
// completes) a temporary copy of it. The run's status either way.
// An encrypted archive is read as its plaintext, once its passphrase opened
// it and every part was proven whole.
template <typename Body>
Status over_seekable(std::FILE* archive, const std::string& name, RunTotals& totals,
                     std::span<const uint8_t> passphrase, Body body) {
  std::FILE* copy = nullptr;
  if (std::fseek(archive, 0, SEEK_CUR) != 0 && !(copy = spool(archive, name, totals))) return totals.status();
  std::FILE* seekable = copy ? copy : archive;
  SealedView view;
  guarded(totals, [&] {
    switch (open_sealed(fileno(seekable), name, passphrase, view, totals)) {
      case SealedOpen::plain: body(seekable); break;
      case SealedOpen::opened: body(view.plain.get()); break;
      case SealedOpen::failed: break;
    }
  });
  if (copy) std::fclose(copy);
  return totals.status();
}

// Runs the entry point for a stream on the archive at path.
template <typename Body>
Status over_path(const std::string& path, ArchiveEvents& events, Body body) {
  errno = 0;
  std::FILE* archive = std::fopen(path.c_str(), "rb");
  if (!archive) {
    const Problem problem = system_problem(ErrorCode::archive_unreadable, path);
    events.problem(problem);
    return {problem.code};
  }
  const Status status = body(archive);
  std::fclose(archive);
  return status;
}

}  // namespace

Status compress_archive(std::FILE* archive, const std::string& archive_name, const std::vector<std::string>& names,
                        const CompressOptions& options, ArchiveEvents& events) {
  return compress_archive_with_limits(archive, archive_name, names, options, events, PlanLimits{});
}

Status compress_archive(const std::string& archive_path, const std::vector<std::string>& names,
                        const CompressOptions& options, ArchiveEvents& events) {
  RunTotals totals(events, true, false, platform::clock_ms());
  // Written under a temporary name and put in place when complete: a
  // failed run leaves nothing, and an existing file is never replaced.
  platform::PendingFile pending;
  errno = 0;
  std::FILE* archive = pending.create(archive_path);
  if (!archive) {
    totals.problem(system_problem(ErrorCode::archive_write, archive_path));
    return totals.status();
  }
  // Where the archive has a name while it is written, no walk may store it.
  CompressOptions own = options;
  if (!own.archive_identity.set) own.archive_identity = identity_of(archive);
  guarded(totals, [&] { write_archive(archive, archive_path, names, own, totals); });
  if (!totals.finished_run()) {
    pending.discard();
    return totals.status();
  }
  errno = 0;
  if (!pending.commit()) totals.problem(commit_problem(archive_path, errno));
  return totals.status();
}

Status update_archive(const std::string& archive_path, const std::vector<std::string>& names,
                      const CompressOptions& options, ArchiveEvents& events) {
  RunTotals totals(events, true, false, platform::clock_ms());
  guarded(totals, [&] { update_archive_file(archive_path, names, options, totals); });
  return totals.status();
}

Status extract_archive(std::FILE* archive, const std::string& archive_name, const ExtractOptions& options,
                       ArchiveEvents& events) {
  RunTotals totals(events, false, options.test_only, platform::clock_ms());
  return over_seekable(archive, archive_name, totals, options.passphrase,
                       [&](std::FILE* seekable) { read_archive(seekable, archive_name, options, totals); });
}

Status extract_archive(const std::string& archive_path, const ExtractOptions& options, ArchiveEvents& events) {
  return over_path(archive_path, events,
                   [&](std::FILE* archive) { return extract_archive(archive, archive_path, options, events); });
}

Status extract_archive_part(std::FILE* archive, const std::string& archive_name, const ExtractOptions& options,
                            const SegmentScope& scope, ArchiveEvents& events) {
  RunTotals totals(events, false, options.test_only, platform::clock_ms());
  return over_seekable(archive, archive_name, totals, options.passphrase,
                       [&](std::FILE* seekable) { read_archive(seekable, archive_name, options, totals, scope); });
}

Status extract_archive_part(const std::string& archive_path, const ExtractOptions& options, const SegmentScope& scope,
                            ArchiveEvents& events) {
  return over_path(archive_path, events, [&](std::FILE* archive) {
    return extract_archive_part(archive, archive_path, options, scope, events);
  });
}

Status list_archive_segments(std::FILE* archive, const std::string& archive_name, std::vector<SegmentSummary>& segments,
                             ArchiveEvents& events, std::span<const uint8_t> passphrase) {
  RunTotals totals(events, false, false, platform::clock_ms());
  return over_seekable(archive, archive_name, totals, passphrase,
                       [&](std::FILE* seekable) { list_segments(seekable, archive_name, segments, totals); });
}

Status list_archive_segments(const std::string& archive_path, std::vector<SegmentSummary>& segments,
                             ArchiveEvents& events, std::span<const uint8_t> passphrase) {
  return over_path(archive_path, events, [&](std::FILE* archive) {
    return list_archive_segments(archive, archive_path, segments, events, passphrase);
  });
}

Status list_archive(std::FILE* archive, const std::string& archive_name, std::vector<ArchiveEntry>& entries,
                    ArchiveListing& listing, ArchiveEvents& events) {
  RunTotals totals(events, false, false, platform::clock_ms());
  return over_seekable(archive, archive_name, totals, listing.passphrase,
                       [&](std::FILE* seekable) { list_entries(seekable, archive_name, entries, listing, totals); });
}

Status list_archive(const std::string& archive_path, std::vector<ArchiveEntry>& entries, ArchiveListing& listing,
                    ArchiveEvents& events) {
  return over_path(archive_path, events,
                   [&](std::FILE* archive) { return list_archive(archive, archive_path, entries, listing, events); });
}

Status list_archive(std::FILE* archive, const std::string& archive_name, std::vector<ArchiveEntry>& entries, int& level,
                    ArchiveEvents& events) {
  ArchiveListing listing;
  listing.level = level;
  const Status status = list_archive(archive, archive_name, entries, listing, events);
  level = listing.level;
  return status;
}

Status list_archive(const std::string& archive_path, std::vector<ArchiveEntry>& entries, int& level,
                    ArchiveEvents& events) {
  ArchiveListing listing;
  listing.level = level;
  const Status status = list_archive(archive_path, entries, listing, events);
  level = listing.level;
  return status;
}

bool is_archive_first_line(const std::string& line) {
  int level = 0;
  return format::parse_first_line(line, level) || segmented::parse_first_line(line, level);
}

bool is_encrypted_archive(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  const bool sealed = is_sealed(fileno(file));
  std::fclose(file);
  return sealed;
}

FileIdentity identity_of(std::FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), true};
}

Problem commit_problem(const std::string& archive_path, int error) {
  return error == EEXIST ? make_problem(ErrorCode::archive_exists, archive_path)
                         : system_problem(ErrorCode::archive_write, archive_path, error);
}

}  // namespace tolvu

#include "archive/read/file_restore.h"

#include <cerrno>
#include <utility>

#include <unistd.h>

#include "archive/content/content_hash.h"
#include "platform/file_attributes.h"
#include "platform/file_io.h"
#include "platform/output_file.h"
#include "platform/tree_output.h"

namespace tolvu {

FileRestore::FileRestore(Mode mode, bool reporting, std::string directory, std::string name, int64_t size,
                         std::FILE* part, bool replace)
    : mode_(mode),
      reporting_(reporting),
      directory_(std::move(directory)),
      name_(std::move(name)),
      size_(size),
      part_(part),
      replace_(replace) {}

FileRestore::~FileRestore() {
  if (existing_) std::fclose(existing_);
  if (out_) std::fclose(out_);
}

void FileRestore::begin(ArchiveEvents& events) {
  if (reporting_) events.file_started(size_, name_);
  // A part is written even for a file nobody hears of: a copy of it may
  // be restored from it.
  if (mode_ == Mode::decode || (!reporting_ && mode_ != Mode::part)) {
    action_ = Action::decode;
    result_.outcome = FileOutcome::tested;
    return;
  }
  if (mode_ == Mode::part) {
    action_ = Action::part;
    result_.outcome = FileOutcome::extracted;
    return;
  }
  // The name is looked at through the one walk that every open below the
  // target takes: no link on the way is followed.
  errno = 0;
  platform::Existing there = place_.reach(directory_, name_, false);
  if (there == platform::Existing::regular) there = place_.examine();
  // Set when the walk or the look failed (a directory on the way that
  // cannot be searched, say); else what is there is no regular file.
  const int reason = errno;
  switch (there) {
    case platform::Existing::regular:
      if (replace_) {
        action_ = Action::create;
        result_.outcome = FileOutcome::extracted;
        return;
      }
      errno = 0;
      existing_ = place_.open_existing();
      if (existing_) {
        action_ = Action::compare;
        result_.outcome = FileOutcome::identical;
        return;
      }
      events.problem(system_problem(ErrorCode::output_failed, name_));
      break;
    case platform::Existing::absent:
      action_ = Action::create;
      result_.outcome = FileOutcome::extracted;
      return;
    case platform::Existing::outside: events.problem(make_problem(ErrorCode::unsafe_path, name_)); break;
    case platform::Existing::special:
      events.problem(reason ? system_problem(ErrorCode::output_failed, name_, reason)
                            : make_problem(ErrorCode::output_not_regular, name_));
      break;
  }
  action_ = Action::skip;
  result_.outcome = FileOutcome::skipped;
}

// The file is created only when its first byte comes (or at the end, for
// an empty file): a file whose stream cannot be decoded at all (its
// dictionary is missing, say) leaves nothing behind.
bool FileRestore::open_output() {
  if (created_ || create_failed_) return created_;
  errno = 0;
  const platform::Existing reached = place_.reach(directory_, name_, true);
  platform::CreateOutcome outcome = platform::CreateOutcome::unsafe;
  if (reached == platform::Existing::regular) {
    out_ = place_.create_temporary(outcome);
  } else if (reached != platform::Existing::outside) {
    outcome = platform::CreateOutcome::failed;
  }
  if (!out_) {
    create_failed_ = true;
    unsafe_ = outcome == platform::CreateOutcome::unsafe;
    error_ = errno ? errno : EIO;
    return false;
  }
  created_ = true;
  return true;
}

void FileRestore::put(int c) {
  switch (action_) {
    case Action::decode:
    case Action::skip: break;
    case Action::part:
      if (!write_failed_ && platform::write_byte(c, part_) == EOF) {
        write_failed_ = true;
        error_ = errno;
      }
      break;
    case Action::create:
      if (write_failed_ || !open_output()) break;
      if (platform::write_byte(c, out_) == EOF) {
        write_failed_ = true;
        error_ = errno;
      }
      break;
    case Action::compare:
      if (!differs_) {
        const int b = platform::read_byte(existing_);
        if (b != c) {
          differs_ = true;
          result_.outcome = FileOutcome::differs;
          result_.first_difference = position_;
          result_.existing_byte = b;
          result_.stored_byte = c;
        }
      }
      break;
  }
  ++position_;
}

void FileRestore::write_at(uint64_t offset, const char* data, size_t size) {
  if (action_ != Action::create || write_failed_ || !open_output() || !out_) return;
  const int descriptor = fileno(out_);
  while (size > 0) {
    const ssize_t n = pwrite(descriptor, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      write_failed_ = true;
      error_ = n < 0 && errno ? errno : EIO;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
}

std::optional<uint64_t> FileRestore::written_checksum() {
  if (action_ != Action::create) return std::nullopt;
  // An empty file has no output until it is finished.
  if (!out_ && size_ == 0) return ContentHash().digest();
  if (!out_ || write_failed_ || std::fflush(out_) != 0) return std::nullopt;
  const int descriptor = fileno(out_);
  ContentHash hash;
  uint8_t block[1 << 16];
  for (off_t at = 0; at < size_;) {
    const ssize_t n = pread(descriptor, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    hash.update(block, static_cast<size_t>(n));
    at += n;
  }
  return hash.digest();
}

void FileRestore::flush_output() {
  if (action_ == Action::part) {
    if ((std::fflush(part_) != 0 || std::ferror(part_)) && !write_failed_) {
      write_failed_ = true;
      error_ = errno ? errno : EIO;
    }
    return;
  }
  if (action_ != Action::create || !open_output() || !out_) return;
  errno = 0;
  if ((std::fflush(out_) != 0 || std::ferror(out_)) && !write_failed_) {
    write_failed_ = true;
    error_ = errno ? errno : EIO;
  }
}

// Gives the complete file its attributes and its name; false (error_ set)
// when that failed.
bool FileRestore::publish_output(const FileCheck& check) {
  if (!out_) return true;
  // Before the mode: a change of owner may take set-id bits away.
  if (check.owner) platform::give_owner(fileno(out_), check.owner->user, check.owner->group);
  if (check.xattrs) platform::set_extended_attributes(fileno(out_), *check.xattrs, xattrs_set_);
  if (check.attributes) {
    const TrailerEntry& stored = *check.attributes;
    platform::restore_attributes(out_, {stored.mode, stored.mtime_seconds, stored.mtime_nanoseconds});
  }
  // Named while still open: a file without a name is linked in through
  // its descriptor, and would be gone once closed.
  errno = 0;
  const bool published = place_.publish(out_, replace_);
  int error = errno;
  errno = 0;
  const bool closed = std::fclose(out_) == 0;
  out_ = nullptr;
  if (!published || !closed) {
    error_ = !published && error ? error : errno ? errno : EIO;
    return false;
  }
  return true;
}

void FileRestore::remove_written() {
  if (out_) std::fclose(out_);
  out_ = nullptr;
  if (created_) place_.remove();
  created_ = false;
}

FileResult FileRestore::finish(const Decoded& decoded, const FileCheck& check, ArchiveEvents& events) {
  FileResult result = result_;
  if (action_ == Action::compare && !differs_) {
    const int b = platform::read_byte(existing_);
    if (decoded.end != DecodeEnd::complete) {
      // The stored data ended where the existing file goes on (or ends too).
      result.outcome = FileOutcome::differs;
      result.first_difference = decoded.at;
      result.existing_byte = b;
      result.stored_byte = -1;
    } else if (b != EOF) {
      result.outcome = FileOutcome::longer;
    }
  }
  if (existing_) std::fclose(existing_);
  existing_ = nullptr;
  if (decoded.end == DecodeEnd::complete) flush_output();
  if (create_failed_) {
    // Found only when the first byte came: a link leading outside, a
    // directory that cannot be made, a file made meanwhile.
    events.problem(unsafe_ ? make_problem(ErrorCode::unsafe_path, name_)
                           : system_problem(ErrorCode::output_failed, name_, error_));
    result.outcome = FileOutcome::skipped;
  }
  if (decoded.end == DecodeEnd::overrun) {
    remove_written();
    result.outcome = FileOutcome::incomplete;
    if (reporting_) events.file_finished(name_, result);
    return result;
  }
  if (!reporting_) return result;
  if (decoded.end == DecodeEnd::short_data) {
    remove_written();
    if (result.outcome != FileOutcome::differs) result.outcome = FileOutcome::incomplete;
    events.file_finished(name_, result);
    events.problem(make_problem(ErrorCode::file_data_short, name_, decoded.at, size_));
    return result;
  }
  if (check.has_checksum && !check.matches) {
    remove_written();
    result.outcome = FileOutcome::damaged;
    events.file_finished(name_, result);
    events.problem(make_problem(ErrorCode::file_damaged, name_));
    return result;
  }
  if (write_failed_) {
    remove_written();
    result.outcome = FileOutcome::not_written;
    events.file_finished(name_, result);
    events.problem(system_problem(ErrorCode::output_failed, name_, error_));
    return result;
  }
  if (created_ && !publish_output(check)) {
    remove_written();
    result.outcome = FileOutcome::not_written;
    events.file_finished(name_, result);
    events.problem(system_problem(ErrorCode::output_failed, name_, error_));
    return result;
  }
  result.verified = check.has_checksum;
  events.file_finished(name_, result);
  report_attributes_set(name_, xattrs_set_, events);
  return result;
}

void report_attributes_set(const std::string& name, const platform::AttributesSet& set, ArchiveEvents& events) {
  for (const std::string& attribute : set.skipped) {
    events.info(name + ": extended attribute " + attribute + " not set (only root may set it)");
  }
  for (const auto& [attribute, error] : set.failed) {
    Problem problem = make_problem(ErrorCode::attribute_not_set, name, 0, 0, 0, attribute);
    problem.details.system_error = error;
    problem.message = problem_message(problem.code, problem.details);
    events.problem(problem);
  }
}

}  // namespace tolvu

/*
 * Turns the decoded bytes of one stored file into an output file, a comparison or nothing. begin()
 * picks the action and a hopeful outcome, put() takes each byte, and finish() corrects the
 * outcome, closes or removes the output and reports. Failures inside put() are only kept in flags,
 * so that the caller can go on feeding bytes and finish() reports them once.
 */
#include "archive/file_restore.h"

#include <cerrno>
#include <utility>

#include "platform/file_attributes.h"
#include "platform/file_io.h"
#include "platform/output_file.h"

namespace tolvu {

FileRestore::FileRestore(Mode mode, bool reporting, std::string directory, std::string name, int64_t size,
                         std::FILE* part)
    : mode_(mode), reporting_(reporting), directory_(std::move(directory)), name_(std::move(name)), size_(size),
      part_(part) {}

// part_ is not closed here: it stays open for the caller.
FileRestore::~FileRestore() {
  if (existing_) std::fclose(existing_);
  if (out_) std::fclose(out_);
}

void FileRestore::begin(ArchiveEvents& events) {
  if (reporting_) events.file_started(size_, name_);
  // A file that is not reported is only decoded, even in part mode.
  if (mode_ == Mode::decode || !reporting_) {
    action_ = Action::decode;
    result_.outcome = FileOutcome::tested;
    return;
  }
  if (mode_ == Mode::part) {
    action_ = Action::part;
    result_.outcome = FileOutcome::extracted;
    return;
  }
  // The name is checked first, so one that fails is never looked up on disk.
  const platform::Existing there = platform::is_safe_relative_name(name_)
                                       ? platform::examine_stored_path(directory_, name_)
                                       : platform::Existing::outside;
  switch (there) {
    case platform::Existing::regular:
      errno = 0;
      existing_ = platform::open_regular_file(platform::path_in(directory_, name_));
      if (existing_) {
        action_ = Action::compare;
        // Holds until put() meets a different byte or finish() a different length.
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
    case platform::Existing::special: events.problem(make_problem(ErrorCode::output_not_regular, name_)); break;
  }
  action_ = Action::skip;
  result_.outcome = FileOutcome::skipped;
}

// The file is created only when its first byte comes (or at the end, for
// an empty file): a file whose stream cannot be decoded at all (its
// dictionary is missing, say) leaves nothing behind.
bool FileRestore::open_output() {
  if (created_ || create_failed_) return created_;
  platform::CreateOutcome outcome;
  out_ = platform::create_output_file(directory_, name_, outcome);
  if (!out_) {
    create_failed_ = true;
    unsafe_ = outcome == platform::CreateOutcome::unsafe;
    // Kept now because finish() reports it much later, when errno may have changed.
    error_ = errno;
    return false;
  }
  created_ = true;
  path_ = platform::path_in(directory_, name_);
  return true;
}

void FileRestore::put(int c) {
  switch (action_) {
    case Action::decode:
    case Action::skip:
      break;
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
        // Stored bytes 97 98 100 against existing 97 98 99 give first_difference 2, existing_byte
        // 99 and stored_byte 100. An existing file that ends early gives EOF as its byte, which
        // differs too.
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

void FileRestore::close_output() {
  if (action_ == Action::part) {
    if ((std::fflush(part_) != 0 || std::ferror(part_)) && !write_failed_) {
      write_failed_ = true;
      error_ = errno ? errno : EIO;
    }
    return;
  }
  // open_output() creates the file here when no byte ever came, which is how an empty file gets
  // made.
  if (action_ != Action::create || !open_output() || !out_) return;
  errno = 0;
  const bool failed = std::fflush(out_) != 0 || std::ferror(out_);
  // fclose() may change errno, so the flush's error is saved first and takes precedence.
  const int saved = errno;
  const bool close_failed = std::fclose(out_) != 0;
  out_ = nullptr;
  if ((failed || close_failed) && !write_failed_) {
    write_failed_ = true;
    error_ = failed ? saved : errno;
  }
}

void FileRestore::remove_written() {
  if (out_) std::fclose(out_);
  out_ = nullptr;
  // created_ guards files that were there before: a compared file is not removed.
  if (created_) std::remove(path_.c_str());
  created_ = false;
}

FileResult FileRestore::finish(const Decoded& decoded, const FileCheck& check, ArchiveEvents& events) {
  FileResult result = result_;
  // All bytes matched so far, so one more read tells whether the existing file goes on: 5 bytes
  // stored against 8 existing gives longer.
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
  // Data cut short does not get here, so a file with no decoded bytes is not created just to be
  // removed.
  if (decoded.end == DecodeEnd::complete) close_output();
  if (create_failed_) {
    // Found only when the first byte came: a link leading outside, a
    // directory that cannot be made, a file made meanwhile.
    events.problem(unsafe_ ? make_problem(ErrorCode::unsafe_path, name_)
                           : system_problem(ErrorCode::output_failed, name_, error_));
    result.outcome = FileOutcome::skipped;
  }
  // Comes before the reporting_ test so that the caller learns of an overrun in an unreported file
  // too.
  if (decoded.end == DecodeEnd::overrun) {
    remove_written();
    result.outcome = FileOutcome::incomplete;
    if (reporting_) events.file_finished(name_, result);
    return result;
  }
  if (!reporting_) return result;
  if (decoded.end == DecodeEnd::short_data) {
    remove_written();
    // A comparison ends as differs here, set above or in put().
    if (result.outcome != FileOutcome::differs) result.outcome = FileOutcome::incomplete;
    events.file_finished(name_, result);
    events.problem(make_problem(ErrorCode::file_data_short, name_, decoded.at, size_));
    return result;
  }
  // A bad checksum outranks a write error, and replaces identical or differs too, since the bytes
  // compared were not the stored file's.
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
  result.verified = check.has_checksum;
  // Done after close_output(), since later writes would change the modification time again.
  if (created_ && check.attributes) {
    const TrailerEntry& stored = *check.attributes;
    platform::restore_attributes(path_, {stored.mode, stored.mtime_seconds, stored.mtime_nanoseconds});
  }
  events.file_finished(name_, result);
  return result;
}

}  // namespace tolvu

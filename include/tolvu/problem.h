#pragma once
// What can go wrong in a run, as codes a caller can test, and the one place
// each code's message is built from its details. It needs nothing but the
// standard library, so that every part of tolvu, from the platform layer up,
// reports through it.
#include <cstdint>
#include <string>

namespace tolvu {

enum class ErrorCode : uint8_t {
  ok = 0,
  // Anywhere.
  out_of_memory,
  level_memory,        // the level needs more memory than the machine has
  temp_file,           // a temporary file could not be made or written
  dictionary_missing,  // a text dictionary could not be opened
  // The inputs of a compression.
  input_unreadable,    // a named file could not be opened or read
  input_missing,       // a name that leads to nothing (or cannot be looked at)
  input_skipped,       // something a directory walk cannot store (why: the subject)
  input_not_regular,   // a FIFO, device or the like
  input_name_unsafe,   // no safe name to store it under
  name_unstorable,     // a line break or 0x1A in the name
  name_too_long,       // longer than a header line can carry
  stream_too_large,    // more than one coded stream holds
  no_files,            // nothing left to store
  input_changed_size,  // grew or shrank while it was stored
  input_is_archive,    // the archive being written, met among the inputs
  archive_exists,      // the new archive's name is taken
  archive_write,       // the archive could not be written
  // Reading an archive.
  archive_unreadable,       // it could not be opened, sought or read
  not_an_archive,           // its first line is no tolvu first line
  header_incomplete,        // it ends inside its header
  header_damaged,           // the header's checksum does not match
  header_line,              // a header line is no size and name
  trailer_damaged,          // the checksums cannot be used
  trailer_mismatch,         // an intact trailer of another number of files
  bytes_after_end,          // bytes after the coded stream, no trailer there
  index_missing,            // no intact segment index ends it
  index_mismatch,           // an intact index that does not fit the header
  later_version,            // segments of a later version
  segment_trailer_damaged,  // one segment's checksums cannot be used
  truncated,                // the coded stream was cut short
  stream_damaged,           // the coded stream could not be decoded to its end
  // One stored file.
  file_data_short,     // its stored data ends before the file does
  file_damaged,        // its checksum does not match
  file_differs,        // an existing file differs from the stored one
  file_longer,         // an existing file is longer than the stored one
  unsafe_path,         // its name would write outside the directory
  output_not_regular,  // its name exists and is no regular file
  output_failed,       // it could not be created or written
  not_in_archive,      // a selected name matches no stored file
  // Added later; the values above stay as they were.
  single_stream_too_large,  // --single-stream asked for more than one stream holds
  entry_differs,            // an existing directory, link or FIFO differs from the stored one
  // Runs planned in one process and coded or decoded in others.
  plan_unusable,     // no plan, a damaged one, or one of a later version (other: why)
  input_changed,     // a file changed since it was planned (other: how)
  segment_unusable,  // a coded segment that is damaged, of another plan, or given twice (other: why)
  segment_missing,   // no coded segment given for one of the plan's (numbers[0]: its number)
  piece_missing,     // a piece a file is put together from is missing or damaged (other: the piece)
  // Versions of an archive.
  no_such_version,  // the version asked for is not in it (other: what was asked)
  cannot_add,       // the archive cannot take a version (other: why)
  archive_busy,     // another run is adding to it
  version_damaged,  // the newest version does not read; an earlier one is read (numbers[0]) (other: why)
  // A restored file or directory (subject) that could not be given one of
  // its extended attributes (other: its name; the system's error). It is
  // restored without it.
  attribute_not_set,
  // Part of a catalog, its parity or one of its two heads is damaged; the
  // catalog was read all the same (rebuilt from its parity).
  catalog_mended,
  // Encrypted archives.
  passphrase_needed,          // an encrypted archive and no passphrase
  wrong_passphrase,           // the passphrase does not open it
  archive_sealed_unreadable,  // its encryption refuses it (other: why)
  cannot_encrypt,             // what was asked cannot be encrypted (other: why)
  // A catalogued archive's own header (its first line) is damaged; its
  // catalog, intact, is read.
  catalog_header_damaged,
};

// The code's name as written here ("file_damaged").
const char* error_name(ErrorCode code);

// What a message says besides its code: the file or archive it is about,
// numbers, a second name or phrase, and the system's error number for the
// codes that pass on why a call failed.
struct ProblemDetails {
  std::string subject;
  int64_t numbers[3] = {0, 0, 0};
  std::string other;
  int system_error = 0;
};

struct Problem {
  ErrorCode code = ErrorCode::ok;
  ProblemDetails details;
  std::string message;  // built from code and details, once
};

std::string problem_message(ErrorCode code, const ProblemDetails& details);

// A problem of this code about subject; numbers and other as the code's
// message uses them.
Problem make_problem(ErrorCode code, std::string subject = {}, int64_t n0 = 0, int64_t n1 = 0, int64_t n2 = 0,
                     std::string other = {});
// The same for a failed system call: the message ends with why (errno when
// error is 0; EIO when that is 0 too).
Problem system_problem(ErrorCode code, std::string subject, int error = 0);

// How a run ended: ok, or the code of the first thing that went wrong.
struct Status {
  ErrorCode code = ErrorCode::ok;
  bool ok() const { return code == ErrorCode::ok; }
  // The process exit code a command line gives for it.
  int exit_code() const { return ok() ? 0 : 1; }
  friend bool operator==(const Status&, const Status&) = default;
};

}  // namespace tolvu

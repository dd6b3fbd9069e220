/*
 * Turns an error code and its details into a Problem that carries both the machine-readable parts
 * and a finished English message. Callers build one through make_problem, for failures described
 * by numbers and text, or system_problem, for failures described by an errno value. Both fill in
 * the details first and then have problem_message compose the sentence from them, so the message
 * is a snapshot that later changes to the details do not reach. error_name stands apart and gives
 * each code a fixed identifier. The functions keep no state between calls, though system_problem
 * may read errno.
 */
#include "tolvu/problem.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/report.h"

namespace tolvu {

// Returns string literals, so the pointer stays valid for the whole run and must not be freed.
// Each name repeats the spelling of its enumerator, so renaming a code means changing both sides
// here. The switch has no default label, which lets a compiler that checks enum switches point out
// a code added without a name.
const char* error_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::ok: return "ok";
    case ErrorCode::out_of_memory: return "out_of_memory";
    case ErrorCode::level_memory: return "level_memory";
    case ErrorCode::temp_file: return "temp_file";
    case ErrorCode::dictionary_missing: return "dictionary_missing";
    case ErrorCode::input_unreadable: return "input_unreadable";
    case ErrorCode::input_missing: return "input_missing";
    case ErrorCode::input_skipped: return "input_skipped";
    case ErrorCode::input_not_regular: return "input_not_regular";
    case ErrorCode::input_name_unsafe: return "input_name_unsafe";
    case ErrorCode::name_unstorable: return "name_unstorable";
    case ErrorCode::name_too_long: return "name_too_long";
    case ErrorCode::stream_too_large: return "stream_too_large";
    case ErrorCode::no_files: return "no_files";
    case ErrorCode::input_changed_size: return "input_changed_size";
    case ErrorCode::input_is_archive: return "input_is_archive";
    case ErrorCode::archive_exists: return "archive_exists";
    case ErrorCode::archive_write: return "archive_write";
    case ErrorCode::archive_unreadable: return "archive_unreadable";
    case ErrorCode::not_an_archive: return "not_an_archive";
    case ErrorCode::header_incomplete: return "header_incomplete";
    case ErrorCode::header_damaged: return "header_damaged";
    case ErrorCode::header_line: return "header_line";
    case ErrorCode::trailer_damaged: return "trailer_damaged";
    case ErrorCode::trailer_mismatch: return "trailer_mismatch";
    case ErrorCode::bytes_after_end: return "bytes_after_end";
    case ErrorCode::index_missing: return "index_missing";
    case ErrorCode::index_mismatch: return "index_mismatch";
    case ErrorCode::later_version: return "later_version";
    case ErrorCode::no_such_version: return "no_such_version";
    case ErrorCode::cannot_add: return "cannot_add";
    case ErrorCode::archive_busy: return "archive_busy";
    case ErrorCode::version_damaged: return "version_damaged";
    case ErrorCode::catalog_mended: return "catalog_mended";
    case ErrorCode::passphrase_needed: return "passphrase_needed";
    case ErrorCode::wrong_passphrase: return "wrong_passphrase";
    case ErrorCode::archive_sealed_unreadable: return "archive_sealed_unreadable";
    case ErrorCode::cannot_encrypt: return "cannot_encrypt";
    case ErrorCode::catalog_header_damaged: return "catalog_header_damaged";
    case ErrorCode::attribute_not_set: return "attribute_not_set";
    case ErrorCode::segment_trailer_damaged: return "segment_trailer_damaged";
    case ErrorCode::truncated: return "truncated";
    case ErrorCode::stream_damaged: return "stream_damaged";
    case ErrorCode::file_data_short: return "file_data_short";
    case ErrorCode::file_damaged: return "file_damaged";
    case ErrorCode::file_differs: return "file_differs";
    case ErrorCode::file_longer: return "file_longer";
    case ErrorCode::unsafe_path: return "unsafe_path";
    case ErrorCode::output_not_regular: return "output_not_regular";
    case ErrorCode::output_failed: return "output_failed";
    case ErrorCode::not_in_archive: return "not_in_archive";
    case ErrorCode::single_stream_too_large: return "single_stream_too_large";
    case ErrorCode::entry_differs: return "entry_differs";
    case ErrorCode::plan_unusable: return "plan_unusable";
    case ErrorCode::input_changed: return "input_changed";
    case ErrorCode::segment_unusable: return "segment_unusable";
    case ErrorCode::segment_missing: return "segment_missing";
    case ErrorCode::piece_missing: return "piece_missing";
  }
  // Reached only by a value that matches no case, such as an integer cast to ErrorCode.
  return "unknown";
}

// Picks the sentence by code; the code also decides what numbers and other mean, so whoever fills
// the details must follow the case that will read them. Texts with numbers in them go through
// format_message, the rest are joined directly. No text ends in a newline, so that is left to
// whoever prints it. A new code needs a case here as well as in error_name.
std::string problem_message(ErrorCode code, const ProblemDetails& d) {
  // Points into d.subject, so it is good only while d lives, which covers this call. The subject
  // is handed over as a %s argument and never as the format itself, so a percent sign in a file
  // name is printed as it stands.
  const char* s = d.subject.c_str();
  // The cast makes the argument match %lld on platforms where int64_t is long rather than long
  // long.
  const auto n = [&](int i) { return static_cast<long long>(d.numbers[i]); };
  switch (code) {
    case ErrorCode::ok: return {};
    case ErrorCode::out_of_memory: return "Out of memory";
    // The numbers are the level, the megabytes it needs and the megabytes the machine has, in that
    // order; other closes the sentence after the semicolon. With 19, 4096 and 2048 it reads "level
    // 19 needs 4096 MB, more than the 2048 MB of this machine".
    case ErrorCode::level_memory:
      return format_message("%s: level %lld needs %lld MB, more than the %lld MB of this machine; %s", s, n(0), n(1),
                            n(2), d.other.c_str());
    case ErrorCode::dictionary_missing: return format_message("Can't open dictionary %s", s);
    // A system_error of 0 means no reason was recorded; strerror(0) would describe success, so
    // "unknown error" is said instead. The other cases that use strerror do the same.
    case ErrorCode::input_missing:
      return d.subject + ": " + (d.system_error ? std::strerror(d.system_error) : "unknown error") + ", left out";
    case ErrorCode::input_skipped: return d.subject + ", left out";
    case ErrorCode::input_not_regular: return d.subject + ": not a regular file, left out";
    case ErrorCode::input_name_unsafe: return d.subject + ": no safe name to store it under, left out";
    case ErrorCode::name_unstorable:
      return d.subject + ": the name holds a line break or 0x1A, which the archive header cannot carry; left out";
    case ErrorCode::name_too_long: return d.subject + ": name too long for the archive's form, left out";
    case ErrorCode::stream_too_large:
      return "the files grew past what one stream holds (2 GB) while they were measured; nothing written";
    case ErrorCode::no_files: return "no file to store; no archive written";
    // numbers[0] is the measured size and is printed twice, because that is also how much was
    // stored. numbers[1] is never printed, only compared: 100 and 120 give "100 bytes when
    // measured, more now" and "stored as 100 bytes".
    case ErrorCode::input_changed_size:
      return format_message("%s: changed size while being stored (%lld bytes when measured, %s now); stored as %lld "
                            "bytes",
                            s, n(0), d.numbers[1] > d.numbers[0] ? "more" : "fewer", n(0));
    case ErrorCode::input_is_archive: return d.subject + ": is the archive being written; left out";
    case ErrorCode::archive_exists: return d.subject + " exists; remove it or choose another name";
    case ErrorCode::not_an_archive: return d.subject + ": not a tolvu file";
    case ErrorCode::header_incomplete: return d.subject + ": truncated in its header; nothing extracted";
    case ErrorCode::header_damaged: return d.subject + ": damaged header (checksum mismatch); nothing extracted";
    case ErrorCode::header_line:
      return format_message("%s: damaged header (line %lld is no size and name); nothing extracted", s, n(0));
    case ErrorCode::trailer_damaged: return d.subject + ": damaged trailer; files are not verified";
    case ErrorCode::trailer_mismatch:
      return d.subject + ": damaged trailer (it lists another number of files); files are not verified";
    case ErrorCode::bytes_after_end:
      return format_message("%s: %lld bytes after the end of the coded stream (appended, or a damaged trailer); files "
                            "are not verified",
                            s, n(0));
    case ErrorCode::index_missing:
      return d.subject + ": damaged or incomplete (no intact segment index at its end); nothing extracted";
    case ErrorCode::index_mismatch:
      return d.subject + ": damaged segment index (it does not match the header); nothing extracted";
    case ErrorCode::later_version: return d.subject + ": segments of a later version of tolvu; nothing extracted";
    // The version asked for comes as text in other, while numbers[0] is how many versions the
    // archive has.
    case ErrorCode::no_such_version:
      // Said for a listing and a test as well as an extraction: no word of
      // what was not done.
      return format_message("%s: no version %s (it has %lld; tolvu -l --versions lists them)", s, d.other.c_str(),
                            n(0));
    // other lands in the middle of the sentence here and in several cases below, so it has to be a
    // phrase without a closing full stop.
    case ErrorCode::cannot_add: return d.subject + ": " + d.other + "; nothing added";
    case ErrorCode::archive_busy: return d.subject + ": another tolvu is adding to it; nothing added";
    case ErrorCode::attribute_not_set:
      return d.subject + ": extended attribute " + d.other +
             " not set: " + (d.system_error ? std::strerror(d.system_error) : "unknown error");
    // other gives the reason the newest version does not read; numbers[0] is the older version
    // used in its place.
    case ErrorCode::version_damaged:
      return format_message(
          "%s: its newest version does not read (%s); version %lld, the newest that reads, is read instead", s,
          d.other.c_str(), n(0));
    case ErrorCode::catalog_mended:
      return d.subject + ": part of its catalog is damaged; it was rebuilt from its parity";
    case ErrorCode::catalog_header_damaged:
      return d.subject + ": its first line is damaged; its catalog, intact, describes every file";
    case ErrorCode::passphrase_needed:
      return d.subject + ": encrypted; its passphrase is needed (from the terminal, --password-file or --password-fd)";
    case ErrorCode::wrong_passphrase: return d.subject + ": wrong passphrase; nothing read";
    case ErrorCode::archive_sealed_unreadable: return d.subject + ": encrypted, and " + d.other + "; nothing read";
    case ErrorCode::cannot_encrypt: return d.subject + ": cannot be encrypted: " + d.other + "; nothing written";
    case ErrorCode::segment_trailer_damaged:
      return format_message("%s: damaged trailer of segment %lld; its files are not verified", s, n(0));
    // other names the first file affected, since the sentence goes on with "and the files after
    // it". stream_damaged takes it the same way.
    case ErrorCode::truncated: return d.subject + ": truncated; " + d.other + " and the files after it are incomplete";
    case ErrorCode::stream_damaged:
      return d.subject + ": damaged; " + d.other + " and the files after it are incomplete";
    case ErrorCode::file_data_short:
      return format_message("%s: stored data ends after %lld of %lld bytes", s, n(0), n(1));
    case ErrorCode::file_damaged: return d.subject + ": damaged (checksum mismatch)";
    // The numbers are the position, then the value in the file, then the value in the archive, all
    // printed in decimal: 10, 65 and 66 give "differ at 10: file=65 archive=66".
    case ErrorCode::file_differs:
      return format_message("%s: differ at %lld: file=%lld archive=%lld", s, n(0), n(1), n(2));
    case ErrorCode::file_longer: return d.subject + ": file is longer";
    case ErrorCode::unsafe_path: return d.subject + ": unsafe path, skipped";
    case ErrorCode::output_not_regular: return d.subject + ": exists and is not a regular file, skipped";
    case ErrorCode::not_in_archive: return d.subject + ": not in the archive";
    case ErrorCode::single_stream_too_large:
      return "the files total more than one stream holds (2 GB), and --single-stream writes one; nothing written";
    case ErrorCode::entry_differs: return d.subject + ": differs (" + d.other + ")";
    case ErrorCode::plan_unusable: return d.subject + ": " + d.other + "; nothing written";
    case ErrorCode::input_changed:
      return d.subject + ": changed since it was planned (" + d.other + "); plan again; nothing written";
    case ErrorCode::segment_unusable: return d.subject + ": " + d.other + "; no archive written";
    // The subject is not used here; the segment's number alone identifies what is lacking.
    case ErrorCode::segment_missing:
      return format_message("segment %lld of the plan: no coded segment given for it; no archive written", n(0));
    case ErrorCode::piece_missing: return d.subject + ": " + d.other + "; not restored";
    // The subject is the place the temporary file was to go, not the file's own name.
    case ErrorCode::temp_file:
      return "temporary file in " + d.subject + ": " +
             (d.system_error ? std::strerror(d.system_error) : "unknown error");
    // This code comes in two forms: with a reason already worded in other, which is used as it is,
    // or without one, in which case it falls through to the system's error text like the three
    // codes below.
    case ErrorCode::input_unreadable:
      if (!d.other.empty()) return d.subject + ": " + d.other;
      [[fallthrough]];
    case ErrorCode::archive_write:
    case ErrorCode::archive_unreadable:
    case ErrorCode::output_failed:
      return d.subject + ": " + (d.system_error ? std::strerror(d.system_error) : "unknown error");
  }
  // A value outside the cases still yields the subject, so the message at least says what was
  // concerned.
  return d.subject;
}

// The numbers are stored by position and mean what the code's case in problem_message reads from
// them: file_data_short with 10 and 25 gives "stored data ends after 10 of 25 bytes". system_error
// is left untouched, so a failure with an errno value belongs in system_problem.
Problem make_problem(ErrorCode code, std::string subject, int64_t n0, int64_t n1, int64_t n2, std::string other) {
  Problem p;
  p.code = code;
  p.details.subject = std::move(subject);
  p.details.numbers[0] = n0;
  p.details.numbers[1] = n1;
  p.details.numbers[2] = n2;
  p.details.other = std::move(other);
  // Has to come after the details are filled in, since the text is composed from them at this
  // point.
  p.message = problem_message(code, p.details);
  return p;
}

// For codes whose message ends in the system's error text. Only the subject and system_error are
// set, so a code whose sentence needs numbers or other should go through make_problem.
Problem system_problem(ErrorCode code, std::string subject, int error) {
  Problem p;
  p.code = code;
  p.details.subject = std::move(subject);
  // An explicit error wins, then the current errno, then EIO, so the stored value is never 0 and
  // the message never falls back to "unknown error". With error 0 and errno ENOENT, ENOENT is
  // kept. errno is read only here, after the caller has built the arguments, so a caller that does
  // other work after the failing call should save the value and pass it.
  p.details.system_error = error ? error : errno ? errno : EIO;
  p.message = problem_message(code, p.details);
  return p;
}

}  // namespace tolvu

#include "cli/console_events.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/clock.h"
#include "platform/report.h"
#include "platform/terminal.h"

namespace tolvu {

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (overlong forms,
// surrogates and code points past U+10FFFF are not), or 0.
size_t utf8_length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // C0 and C1 could only start overlong two-byte forms, so the leads begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Only the second byte's range depends on the lead: E0 80 would be overlong, ED A0 would begin
    // a surrogate (U+D800), F0 80 would be overlong again and F4 90 would pass U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// The characters that change the direction text is shown in (U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069): printed as they are, a
// name holding one shows its letters in another order than they are
// stored, and what follows it on the line as well.
bool reorders(std::string_view text, size_t at, size_t length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (length == 2) return byte(0) == 0xD8 && byte(1) == 0x9C;
  if (length != 3 || byte(0) != 0xE2) return false;
  const unsigned char second = byte(1), third = byte(2);
  if (second == 0x80) return third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE);
  return second == 0x81 && third >= 0xA6 && third <= 0xA9;
}

void escape(unsigned char c, std::string& out) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
  out += escaped;
}

}  // namespace

std::string printable(std::string_view text, bool keep_line_feeds) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      if ((c < 0x20 && !(keep_line_feeds && c == '\n')) || c == 0x7F) {
        escape(c, out);
      } else {
        out += text[at];
      }
      ++at;
      continue;
    }
    // A byte 0x80-0x9F alone is a C1 control to an 8-bit terminal (0x9B
    // starts a control sequence, as ESC [ does), and so is U+0080-U+009F
    // (C2 80 to C2 9F) to a UTF-8 one; inside any other UTF-8 character
    // such bytes are only continuation bytes. Other bytes of names in
    // Latin-1 and the like stay as they are.
    const size_t length = utf8_length(text, at);
    if ((length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) ||
        (length > 0 && reorders(text, at, length))) {
      for (size_t i = 0; i < length; ++i) escape(static_cast<unsigned char>(text[at + i]), out);
    } else if (length > 0) {
      out.append(text.substr(at, length));
    } else if (c <= 0x9F) {
      escape(c, out);
    } else {
      out += text[at];
    }
    at += length > 0 ? length : 1;
  }
  return out;
}

std::string files(int64_t count) {
  return format_message("%lld %s", static_cast<long long>(count), count == 1 ? "file" : "files");
}

// Quiet overrides the status line, so a quiet run neither holds lines nor draws; problems still
// reach standard error.
ConsoleEvents::ConsoleEvents(std::FILE* out, bool quiet, bool status_line)
    : out_(out), quiet_(quiet), status_line_(status_line && !quiet), start_ms_(platform::clock_ms()) {}

void ConsoleEvents::emit(const std::string& text) {
  if (quiet_ || text.empty()) return;
  last_ = text.back();
  if (status_line_) {
    line_ += text;
    if (!line_.empty() && line_.back() == '\n') {
      clear_status();
      wrote(std::fputs(line_.c_str(), out_) != EOF);
      line_.clear();
      // Below the line at once: a run of small files keeps it in sight.
      if (run_heard_ && !completed_) draw_status();
      wrote(std::fflush(out_) == 0);
    }
    return;
  }
  wrote(std::fputs(text.c_str(), out_) != EOF);
}

void ConsoleEvents::wrote(bool ok) {
  // The first failure is kept; EIO stands in when errno is zero, so that a failed write does not
  // read as success.
  if (!ok && !write_error_) write_error_ = errno ? errno : EIO;
}

void ConsoleEvents::clear_status() {
  if (!status_shown_) return;
  wrote(std::fputs("\r\033[K", out_) != EOF);
  status_shown_ = false;
}

void ConsoleEvents::started(int64_t total_bytes) {
  total_ = total_bytes;
  done_ = 0;
  start_ms_ = platform::clock_ms();
}

void ConsoleEvents::file_started(int64_t size, std::string_view name) {
  current_size_ = size;
  in_file_ = true;
  emit(format_message("%lld\t", static_cast<long long>(size)) + printable(name) + ": ");
}

// A note belongs to the line of the file being reported. One that comes
// outside it is of a file decoded without being reported (one not
// selected, or a source of another's bytes): printed, it would run into
// the next line.
void ConsoleEvents::note(std::string_view text) {
  if (in_file_) emit(printable(text, true));
}

void ConsoleEvents::file_finished(std::string_view name, const FileResult& result) {
  done_ += current_size_ > 0 ? current_size_ : 0;
  in_file_ = false;
  const bool failed = result.outcome == FileOutcome::skipped || result.outcome == FileOutcome::incomplete ||
                      result.outcome == FileOutcome::damaged || result.outcome == FileOutcome::not_written;
  if (!failed && result.entry) {
    ++entries_;
    if (result.verified) ++verified_entries_;
  }
  if (!failed && current_size_ > 0) restored_bytes_ += current_size_;
  // The outcome apart from a note before it ("PGM 64x48 extracted").
  if (result.outcome != FileOutcome::compressed && last_ != ' ' && last_ != '\n') emit(" ");
  switch (result.outcome) {
    case FileOutcome::compressed:
      // A note before ends with its own space: "name: -> 700 (x86) -> 196".
      emit(format_message(last_ == ' ' ? "-> %lld\n" : " -> %lld\n", static_cast<long long>(result.packed_bytes)));
      break;
    case FileOutcome::extracted: emit("extracted\n"); break;
    case FileOutcome::identical: emit("identical\n"); break;
    case FileOutcome::longer:
      emit("differs\n");
      problem(make_problem(ErrorCode::file_longer, std::string(name)));
      break;
    case FileOutcome::differs:
      emit("differs\n");
      problem(make_problem(ErrorCode::file_differs, std::string(name), result.first_difference, result.existing_byte,
                           result.stored_byte));
      break;
    case FileOutcome::incomplete: emit("incomplete\n"); break;
    case FileOutcome::not_written: emit("not written\n"); break;
    case FileOutcome::skipped: emit("skipped\n"); break;
    case FileOutcome::tested: emit(result.verified ? "ok\n" : "decoded, no checksum to check\n"); break;
    case FileOutcome::damaged: emit("damaged\n"); break;
    case FileOutcome::entry_differs: emit("differs\n"); break;
  }
}

void ConsoleEvents::problem(const Problem& problem) {
  constexpr std::string_view kLeftOut = "left out";
  const std::string_view text = problem.message;
  // Counted by the wording: a message must end in exactly "left out" to be included in left_out(),
  // so rewording one changes the count. The size test keeps the subtraction from wrapping.
  if (text.size() >= kLeftOut.size() && text.substr(text.size() - kLeftOut.size()) == kLeftOut) ++left_out_;
  // Remembered because clear_status resets the flag. out is flushed before standard error is
  // written, so that the two appear in order when both go to one terminal.
  const bool shown = status_shown_;
  clear_status();
  wrote(std::fflush(out_) == 0);
  std::fprintf(stderr, "%s\n", printable(problem.message).c_str());
  std::fflush(stderr);
  if (shown) {
    draw_status();
    wrote(std::fflush(out_) == 0);
  }
}

void ConsoleEvents::info(std::string_view text) { emit(printable(text) + "\n"); }

void ConsoleEvents::progress(int64_t bytes) {
  if (!status_line_ || run_heard_) return;
  // A library that gives no run count: the files done and this one's bytes.
  run_.bytes = done_ + bytes;
  run_.total = total_;
  run_progress(run_);
  // run_progress has just set this flag; left set, it would make the next call return at once and
  // freeze the count. With 1000 bytes done and 200 of this file, the run stands at 1200.
  run_heard_ = false;
}

void ConsoleEvents::run_progress(const RunProgress& progress) {
  // Stored before the time test, so that a redraw from emit shows the newest count even when this
  // call draws nothing.
  run_ = progress;
  run_heard_ = true;
  if (!status_line_ || run_.total <= 0) return;
  const int64_t now = platform::clock_ms();
  if (drawn_once_ && now - drawn_ms_ < kRedrawMs) return;
  // Never in the middle of a file's line: that waits in line_ until whole.
  draw_status();
  wrote(std::fflush(out_) == 0);
}

void ConsoleEvents::draw_status() {
  if (!status_line_ || run_.total <= 0) return;
  const int64_t now = platform::clock_ms();
  const std::string text = status_text(run_, now - start_ms_, platform::terminal_width(out_));
  // The old text is erased first, or a shorter one would leave its tail behind; flushing is left
  // to the caller.
  wrote(std::fprintf(out_, "\r\033[K%s", text.c_str()) >= 0);
  status_shown_ = true;
  drawn_ms_ = now;
  drawn_once_ = true;
}

namespace {

// Sizes as the statistics line counts them (1 KB = 1000 bytes).
std::string amount(int64_t bytes) {
  const double b = static_cast<double>(bytes);
  // The unit is chosen before rounding: 999999 bytes print as "1000 KB", 1000000 as "1.0 MB".
  if (bytes < 1000000) return format_message("%.0f KB", b / 1e3);
  if (bytes < 1000000000) return format_message("%.1f MB", b / 1e6);
  return format_message("%.2f GB", b / 1e9);
}

}  // namespace

std::string ConsoleEvents::status_text(const RunProgress& run, int64_t elapsed_ms, int columns) {
  const RunEstimate estimate = estimate_run(run, elapsed_ms);
  const int64_t done = std::clamp<int64_t>(run.bytes, 0, std::max<int64_t>(run.total, 1));
  std::string text = format_message("%3d%%  %s of %s", estimate.percent, amount(done).c_str(),
                                    amount(run.total).c_str());
  if (estimate.seconds_left >= 0) {
    const auto left = static_cast<long long>(estimate.seconds_left);
    text += format_message("  %.1f KB/s  %lld:%02lld left", estimate.bytes_per_second / 1000.0, left / 60, left % 60);
  }
  if (run.segments > 0) {
    text += format_message("  %lld segment%s on %d thread%s", static_cast<long long>(run.segments),
                           run.segments == 1 ? "" : "s", run.threads, run.threads == 1 ? "" : "s");
  }
  // A line longer than the terminal would wrap, and \r would no longer
  // reach its start.
  if (columns > 1 && text.size() > static_cast<size_t>(columns - 1)) text.resize(static_cast<size_t>(columns - 1));
  return text;
}

void ConsoleEvents::finished(const RunSummary& summary) {
  completed_ = true;
  clear_status();
  if (!line_.empty()) emit("\n");
  const long long total = summary.file_bytes;
  const long long archive_size = summary.archive_bytes;
  // Directories, links and FIFOs are counted apart from the files.
  const int64_t stored_files = summary.files - entries_;
  const std::string counted = files(stored_files) +
                              (entries_ > 0 ? format_message(", %lld other entr%s", static_cast<long long>(entries_),
                                                             entries_ == 1 ? "y" : "ies")
                                            : std::string());
  const int64_t elapsed = summary.elapsed_ms;
  std::string line;
  if (summary.testing) {
    if (summary.verified_files == summary.files) {
      line = format_message("%s ok", counted.c_str());
    } else {
      line = format_message("%s decoded, %lld of the files checked", counted.c_str(),
                            static_cast<long long>(summary.verified_files - verified_entries_));
    }
    if (summary.failed_files > 0) line += format_message(", %lld not", static_cast<long long>(summary.failed_files));
  } else if (summary.compressing && total == 0 && archive_size == 0) {
    // Nothing coded, nothing written (-u with nothing changed, which says
    // so on a line of its own): no totals to give.
    wrote(std::fflush(out_) == 0);
    return;
  } else if (summary.compressing) {
    line = format_message("%lld -> %lld", total, archive_size);
  } else if (part_) {
    // Part of the archive was decoded: its size says nothing of this run.
    line = format_message("%s, %lld bytes", counted.c_str(), static_cast<long long>(restored_bytes_));
  } else {
    line = format_message("%lld -> %lld", archive_size, total);
  }
  if (summary.testing) {
    line += format_message(" in %1.2f s", static_cast<double>(elapsed) / 1000.0);
  } else if (part_) {
    line += format_message(" in %1.2f s", static_cast<double>(elapsed) / 1000.0);
    if (restored_bytes_ > 0 && elapsed > 0) {
      line += format_message(" (%1.3f KB/s)", static_cast<double>(restored_bytes_) / static_cast<double>(elapsed));
    }
  } else if (archive_size > 0 && total > 0) {
    line += format_message(" (%1.4f bpc) in %1.2f s",
                           static_cast<double>(archive_size) * 8.0 / static_cast<double>(total),
                           static_cast<double>(elapsed) / 1000.0);
    // A run of less than a millisecond has no rate to give.
    if (elapsed > 0) {
      line += format_message(" (%1.3f KB/s)", static_cast<double>(total) * 0.001 * 1000 / static_cast<double>(elapsed));
    }
  }
  // What a segmented archive took: the parallelism is part of the result.
  if (summary.segments > 0 && !part_) {
    line += format_message(", %lld segment%s on %d thread%s", static_cast<long long>(summary.segments),
                           summary.segments == 1 ? "" : "s", summary.threads, summary.threads == 1 ? "" : "s");
  }
  emit(line + "\n");
  wrote(std::fflush(out_) == 0);
}

}  // namespace tolvu

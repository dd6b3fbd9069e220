#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "tolvu/archive.h"

namespace tolvu {

// Prints a run's events: one line per file and the statistics line on out
// (standard output, or standard error when the archive itself goes to
// standard output), problems on standard error. Names are printed with
// control bytes escaped. With a status line (out is a terminal), each file's
// line is printed when the file is done and one line for the whole run is
// kept below it: percent and bytes of all streams together, rate, time
// left, and the segments and threads of a parallel run. It is drawn again
// after every line printed above it, and otherwise at most kRedrawMs apart.
// Without one nothing but whole lines is printed. Events come on one
// thread (the library relays those of its streams), so nothing is locked.
class ConsoleEvents final : public ArchiveEvents {
 public:
  ConsoleEvents(std::FILE* out, bool quiet, bool status_line);

  void file_started(int64_t size, std::string_view name) override;
  void note(std::string_view text) override;
  void file_finished(std::string_view name, const FileResult& result) override;
  void problem(const Problem& problem) override;
  void progress(int64_t bytes) override;
  void info(std::string_view text) override;
  void started(int64_t total_bytes) override;
  void run_progress(const RunProgress& progress) override;
  void finished(const RunSummary& summary) override;

  // The run extracts (compares) part of the archive: its statistics line
  // says the files and bytes, not the archive's size against them.
  void set_part(bool part) { part_ = part; }

  // The run went to its end (the archive, if one was written, is whole).
  bool completed() const { return completed_; }
  // Problems that said an input asked for is left out of the archive.
  int64_t left_out() const { return left_out_; }
  // The errno of the first write to out that failed; 0 when none did.
  int write_error() const { return write_error_; }

  // Redraws of the status line, progress alone moving it, are this far apart
  // at least: a few a second are readable, and a terminal kept busy slows
  // the run.
  static constexpr int64_t kRedrawMs = 250;
  // The status line for a run's count after elapsed_ms, cut to columns - 1.
  static std::string status_text(const RunProgress& run, int64_t elapsed_ms, int columns);

 private:
  void emit(const std::string& text);
  void wrote(bool ok);
  void clear_status();
  void draw_status();

  std::FILE* out_;
  bool quiet_;
  bool status_line_;
  bool status_shown_ = false;
  std::string line_;  // the current file's line, held while a status line is kept
  int64_t total_ = 0;
  int64_t done_ = 0;          // bytes of the files finished
  int64_t current_size_ = 0;  // of the file being coded
  int64_t start_ms_ = 0;
  RunProgress run_;         // the run's count, last heard
  bool run_heard_ = false;  // run_progress came: the per-file count is not needed
  int64_t drawn_ms_ = 0;    // when the status line was drawn last
  bool drawn_once_ = false;
  bool completed_ = false;
  bool in_file_ = false;  // between a file's file_started and its file_finished
  bool part_ = false;
  int64_t entries_ = 0;           // directories, links and FIFOs restored (tested)
  int64_t verified_entries_ = 0;  // of those, the ones checked
  int64_t restored_bytes_ = 0;    // of the files restored (compared, tested) without fault
  char last_ = '\n';              // the last character printed
  int64_t left_out_ = 0;
  int write_error_ = 0;
};

// Text for a terminal: control bytes as \xHH, that is those below 0x20
// (but line feeds when keep_line_feeds), 0x7F, the C1 controls 0x80-0x9F
// where they are not part of a UTF-8 character, the UTF-8 forms of
// U+0080-U+009F and those of the characters that reorder text (U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), each of their bytes; other
// UTF-8 characters and other bytes as they are.
std::string printable(std::string_view text, bool keep_line_feeds = false);

// "1 file", "2 files".
std::string files(int64_t count);

}  // namespace tolvu

#pragma once
// The caller's events, passed through and counted: the one place a run's
// totals and status come from, whatever the layout or direction.
#include <cstdint>

#include "tolvu/archive.h"

namespace tolvu {

// True for the outcomes that leave a file as stored (or checked).
bool restored(FileOutcome outcome);


class RunTotals final : public ArchiveEvents {
 public:
  RunTotals(ArchiveEvents& events, bool compressing, bool testing, int64_t start_ms);

  void file_started(int64_t size, std::string_view name) override { events_.file_started(size, name); }
  void note(std::string_view text) override { events_.note(text); }
  void file_finished(std::string_view name, const FileResult& result) override;
  void problem(const Problem& problem) override;
  void progress(int64_t bytes) override { events_.progress(bytes); }
  void info(std::string_view text) override { events_.info(text); }
  void started(int64_t bytes) override { events_.started(bytes); }
  void run_progress(const RunProgress& progress) override { events_.run_progress(progress); }
  void finished(const RunSummary&) override {}

  // Files reported restored that turned out not to be (removed since).
  void withdraw(int64_t files);
  // The run is over: reports the totals with these figures.
  void finish(int64_t file_bytes, int64_t archive_bytes, int threads, int64_t segments);
  bool finished_run() const { return finished_; }
  Status status() const;

 private:
  ArchiveEvents& events_;
  int64_t start_ms_;
  RunSummary summary_;
  ErrorCode first_ = ErrorCode::ok;
  bool finished_ = false;
};

}  // namespace tolvu

/*
 * Stands between a run and the caller's events, forwarding them while it counts files and keeps
 * the first error. finish completes the summary and sends it on, and status turns the first error,
 * or failed files without one, into the run's result. estimate_run uses none of this state.
 */
#include "archive/run/run_totals.h"

#include <algorithm>

#include "platform/clock.h"

namespace tolvu {

bool restored(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::skipped:
    case FileOutcome::incomplete:
    case FileOutcome::damaged:
    case FileOutcome::not_written: return false;
    default: return true;
  }
}

RunEstimate estimate_run(const RunProgress& run, int64_t elapsed_ms) {
  RunEstimate estimate;
  // At least 1, so that an empty run does not divide by zero; clamping done then keeps percent
  // within 0 to 100.
  const int64_t total = std::max<int64_t>(run.total, 1);
  const int64_t done = std::clamp<int64_t>(run.bytes, 0, total);
  estimate.percent = static_cast<int>(done * 100 / total);
  if (done == 0 || elapsed_ms <= 0) return estimate;
  estimate.bytes_per_second = static_cast<double>(done) * 1000.0 / static_cast<double>(elapsed_ms);
  // Rounded up: "0:00 left" only once nothing is.
  const int64_t left = total - done;
  // With 250 of 1000 bytes done in 500 ms, 750 * 500 / 250000 is 1.5, and adding 0.999 before the
  // cast gives 2 seconds.
  estimate.seconds_left = static_cast<int64_t>(static_cast<double>(left) * static_cast<double>(elapsed_ms) /
                                                   (static_cast<double>(done) * 1000.0) +
                                               0.999);
  return estimate;
}

RunTotals::RunTotals(ArchiveEvents& events, bool compressing, bool testing, int64_t start_ms)
    : events_(events), start_ms_(start_ms) {
  summary_.compressing = compressing;
  summary_.testing = testing;
}

void RunTotals::file_finished(std::string_view name, const FileResult& result) {
  if (restored(result.outcome)) {
    ++summary_.files;
    if (result.verified) ++summary_.verified_files;
  } else {
    ++summary_.failed_files;
  }
  // The other failures come with a problem of their own.
  if (first_ == ErrorCode::ok && result.outcome == FileOutcome::differs) first_ = ErrorCode::file_differs;
  if (first_ == ErrorCode::ok && result.outcome == FileOutcome::longer) first_ = ErrorCode::file_longer;
  events_.file_finished(name, result);
}

void RunTotals::problem(const Problem& problem) {
  // Later problems still reach the caller but no longer change the status.
  if (first_ == ErrorCode::ok) first_ = problem.code;
  events_.problem(problem);
}

void RunTotals::withdraw(int64_t files) {
  // Moving the files to the failed count also makes status fail when no problem was reported.
  summary_.files -= files;
  summary_.failed_files += files;
}

void RunTotals::finish(int64_t file_bytes, int64_t archive_bytes, int threads, int64_t segments) {
  summary_.file_bytes = file_bytes;
  summary_.archive_bytes = archive_bytes;
  // start_ms has to come from the same clock.
  summary_.elapsed_ms = platform::clock_ms() - start_ms_;
  summary_.threads = threads;
  summary_.segments = segments;
  finished_ = true;
  events_.finished(summary_);
}

Status RunTotals::status() const {
  if (first_ != ErrorCode::ok) return {first_};
  // A file that failed without a problem of its own: a stream that stopped.
  if (summary_.failed_files > 0) return {ErrorCode::stream_damaged};
  return {};
}

}  // namespace tolvu

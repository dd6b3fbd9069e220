#pragma once
#include "platform/report.h"
#include "tolvu/archive.h"

namespace tolvu {

// Passes what a codec's parts say on to the caller's events. A codec that
// codes files the header pass already detected finds what that pass said
// (no dictionaries, say) once more: it passes no info lines.
class EventReport final : public Report {
 public:
  enum class Info { pass, drop };
  explicit EventReport(ArchiveEvents& events, Info info = Info::pass) : events_(&events), info_(info) {}
  // Where a codec's later words go, set before another thread uses it.
  void retarget(ArchiveEvents& events, Info info) {
    events_ = &events;
    info_ = info;
  }
  void note(std::string_view text) override { events_->note(text); }
  void problem(const Problem& problem) override { events_->problem(problem); }
  void progress(int64_t bytes) override { events_->progress(bytes); }
  void info(std::string_view text) override {
    if (info_ == Info::pass) events_->info(text);
  }

 private:
  ArchiveEvents* events_;
  Info info_;
};

}  // namespace tolvu

#pragma once
#include "platform/report.h"
#include "tolvu/archive.h"

namespace tolvu {

// Passes what a codec's parts say on to the caller's events.
class EventReport final : public Report {
 public:
  explicit EventReport(ArchiveEvents& events) : events_(events) {}
  void note(std::string_view text) override { events_.note(text); }
  void problem(std::string_view text) override { events_.problem(text); }
  void progress(int64_t bytes) override { events_.progress(bytes); }
  void info(std::string_view text) override { events_.info(text); }

 private:
  ArchiveEvents& events_;
};

}  // namespace tolvu

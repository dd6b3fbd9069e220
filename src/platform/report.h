#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "tolvu/problem.h"

namespace tolvu {

// Where library code sends what the user should see, in the order it
// happens. Library code never prints; the caller decides where each kind of
// message goes.
class Report {
 public:
  virtual ~Report() = default;
  // A fragment of the running line about the file being coded: what it was
  // found to hold, which filter took it, how it ended.
  virtual void note(std::string_view text) = 0;
  // Something that went wrong, with its code and its message line.
  virtual void problem(const Problem& problem) = 0;
  // Bytes of the current file coded so far; called every 16 KB.
  virtual void progress(int64_t bytes) = 0;
  // A whole line of information, not a fault.
  virtual void info(std::string_view) {}
};

// Drops everything: for streams coded where nobody is watching.
class SilentReport final : public Report {
 public:
  void note(std::string_view) override {}
  void problem(const Problem&) override {}
  void progress(int64_t) override {}
};

// printf-style formatting into a string, for building report messages.
std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The progress call for byte i of a file: only every 16 KB, so the per-byte
// check stays a mask and a compare.
inline void report_progress(Report& report, int64_t i) {
  if (i > 0 && (i & 0x3FFF) == 0) report.progress(i);
}

}  // namespace tolvu

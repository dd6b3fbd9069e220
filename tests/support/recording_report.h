#pragma once
#include <cstdint>
#include <string>

#include "platform/report.h"

namespace tolvu::test_support {

// Keeps what library code reports, for tests to inspect.
class RecordingReport final : public Report {
 public:
  void note(std::string_view text) override { notes += text; }
  void problem(std::string_view text) override {
    problems += text;
    problems += '\n';
  }
  void progress(int64_t) override {}

  std::string notes;
  std::string problems;
};

}  // namespace tolvu::test_support

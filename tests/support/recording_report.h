#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/report.h"

namespace tolvu::test_support {

// Keeps what library code reports, for tests to inspect.
class RecordingReport final : public Report {
 public:
  void note(std::string_view text) override { notes += text; }
  void problem(const Problem& problem) override {
    problems += problem.message;
    problems += '\n';
    codes.push_back(problem.code);
    subjects.push_back(problem.details.subject);
  }
  void progress(int64_t) override {}
  void info(std::string_view line) override {
    infos += line;
    infos += '\n';
  }

  std::string notes;
  std::string problems;
  std::vector<ErrorCode> codes;       // of the problems, in order
  std::string infos;                  // one line each
  std::vector<std::string> subjects;  // what each problem is about, beside its code
};

}  // namespace tolvu::test_support

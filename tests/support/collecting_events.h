#pragma once
#include <string>
#include <vector>

#include "tolvu/archive.h"

namespace tolvu::test_support {

// Keeps the events of a library run for tests to inspect.
class CollectingEvents final : public ArchiveEvents {
 public:
  struct Finished {
    std::string name;
    FileResult result;
  };

  void file_started(int64_t, std::string_view name) override { started.emplace_back(name); }
  void note(std::string_view text) override { notes += text; }
  void file_finished(std::string_view name, const FileResult& result) override {
    files.push_back({std::string(name), result});
  }
  void problem(const Problem& problem) override {
    problems += problem.message;
    problems += '\n';
    codes.push_back(problem.code);
    subjects.push_back(problem.details.subject);
  }
  void progress(int64_t) override {}
  void info(std::string_view text) override {
    infos += text;
    infos += '\n';
  }
  void finished(const RunSummary& s) override { summary = s; }

  std::vector<std::string> started;
  std::vector<Finished> files;  // in the order they finished
  std::string notes;
  std::string problems;
  std::string infos;                  // one line each
  std::vector<ErrorCode> codes;       // of the problems, in order
  std::vector<std::string> subjects;  // what each problem is about, beside its code
  RunSummary summary;
};

}  // namespace tolvu::test_support

#pragma once
#include "tolvu/archive.h"

namespace tolvu {

// Prints a run's events the way the program always has: the per-file lines
// and the statistics line on standard output, problems on standard error.
class ConsoleEvents final : public ArchiveEvents {
 public:
  // Printed just before the statistics line of an extraction.
  bool extra_names_given = false;

  void file_started(int64_t size, std::string_view name) override;
  void note(std::string_view text) override;
  void file_finished(std::string_view name, const FileResult& result) override;
  void problem(std::string_view text) override;
  void progress(int64_t bytes) override;
  void finished(const RunSummary& summary) override;
};

}  // namespace tolvu

#pragma once
// Opening an archive for reading, the one way every command does it: its
// first line and header, its versions, the version asked for (the newest by
// default) and the plan of the streams that hold its files. Listing,
// extraction, tests, the segment commands and adding a version all start
// here, so that what one of them reads the others read too.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "archive/layout/header.h"
#include "archive/layout/layout.h"
#include "archive/read/archive_versions.h"
#include "tolvu/archive.h"

namespace tolvu {

// The first line and the header, read from where archive stands (a pipe,
// say) and checked as extraction does; null (reported) when the archive is
// not one of ours or its header is incomplete.
const Layout* open_header(std::FILE* archive, const std::string& archive_name, Header& header, int& level,
                          ArchiveEvents& events);

// The archive as the version asked for (empty: the newest) sees it: its
// header, and source set to the archive up to that version's end. layout
// is null (reported) when it cannot be read or has no such version.
struct OpenedVersion {
  const Layout* layout = nullptr;
  VersionChain chain;
  uint32_t number = 1;
};
OpenedVersion open_version(std::FILE* archive, const std::string& archive_name, const std::string& asked,
                           Header& header, int& level, ArchiveSource& source, ArchiveEvents& events);

// An archive opened at a version, with the plan of its streams.
struct OpenedArchive {
  const Layout* layout = nullptr;  // null: nothing of it can be read (reported)
  OpenedVersion opened;
  Header header;
  int level = 4;
  ArchiveSource source;
  ReadPlan plan;
  // The newest version did not read and an earlier one was opened instead
  // (said as a problem: the run cannot end well).
  uint32_t unreadable_newest = 0;
};

// archive must be seekable. With no version asked for, a newest version
// that was written whole and no longer reads (its index, header or
// segments' places damaged) is named and the newest version before it that
// reads is opened instead; a version cut short while it was added is one
// line of information, as it never was a version.
bool open_archive(std::FILE* archive, const std::string& archive_name, const std::string& asked, OpenedArchive& out,
                  ArchiveEvents& events);

// What a look at an archive said, kept until it is known whether it is
// the one the run reads (then replayed) or why it failed (its cause).
class HeldEvents final : public ArchiveEvents {
 public:
  void file_started(int64_t, std::string_view) override {}
  void note(std::string_view) override {}
  void file_finished(std::string_view, const FileResult&) override {}
  void problem(const Problem& problem) override { held_.push_back({true, problem, {}}); }
  void progress(int64_t) override {}
  void info(std::string_view text) override { held_.push_back({false, {}, std::string(text)}); }
  void finished(const RunSummary&) override {}

  void replay(ArchiveEvents& events) const;
  // Why the look failed, as its first problem says (problem_cause), or
  // "it does not read" when none said.
  std::string cause(const std::string& archive_name) const;

 private:
  struct Held {
    bool is_problem = false;
    Problem problem;
    std::string text;
  };
  std::vector<Held> held_;
};

// What a problem met opening an archive says of it, without the archive's
// name and what the command then did ("damaged segment index (...)").
std::string problem_cause(const Problem& problem, const std::string& archive_name);

}  // namespace tolvu

// Tests elsewhere assert codes; this one holds the words each code gives,
// since the README's table of bad input quotes them to users.
#include "tolvu/problem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "support/status.h"

namespace tolvu {
namespace {

// Each row pairs a problem, built as callers build it, with its complete message. Changing a word
// in a message means changing it here and in the README as well.
TEST(Problem, EachCodeSaysWhatTheReadmeQuotes) {
  struct Row {
    Problem problem;
    std::string message;
  };
  // What the numbers mean depends on the code: for level_memory 9, 4000 and 2000 are the level,
  // the MB needed and the MB present, while for file_differs 12 is the position and 'a' and 'b'
  // print as the byte values 97 and 98. The last text is likewise a file name, an ending or a
  // whole description.
  const Row rows[] = {
      {make_problem(ErrorCode::truncated, "a.tlv", 0, 0, 0, "b.txt"),
       "a.tlv: truncated; b.txt and the files after it are incomplete"},
      {make_problem(ErrorCode::header_incomplete, "a.tlv"), "a.tlv: truncated in its header; nothing extracted"},
      {make_problem(ErrorCode::header_damaged, "a.tlv"),
       "a.tlv: damaged header (checksum mismatch); nothing extracted"},
      {make_problem(ErrorCode::header_line, "a.tlv", 3),
       "a.tlv: damaged header (line 3 is no size and name); nothing extracted"},
      {make_problem(ErrorCode::file_damaged, "b.txt"), "b.txt: damaged (checksum mismatch)"},
      {make_problem(ErrorCode::stream_damaged, "a.tlv", 0, 0, 0, "b.txt"),
       "a.tlv: damaged; b.txt and the files after it are incomplete"},
      {make_problem(ErrorCode::trailer_damaged, "a.tlv"), "a.tlv: damaged trailer; files are not verified"},
      {make_problem(ErrorCode::bytes_after_end, "a.tlv", 7),
       "a.tlv: 7 bytes after the end of the coded stream (appended, or a damaged trailer); files are not verified"},
      {make_problem(ErrorCode::unsafe_path, "../x"), "../x: unsafe path, skipped"},
      {make_problem(ErrorCode::output_not_regular, "fifo"), "fifo: exists and is not a regular file, skipped"},
      {make_problem(ErrorCode::file_differs, "b.txt", 12, 'a', 'b'), "b.txt: differ at 12: file=97 archive=98"},
      {make_problem(ErrorCode::dictionary_missing, "/d/wrt-english.dic"), "Can't open dictionary /d/wrt-english.dic"},
      {make_problem(ErrorCode::file_data_short, "b.txt", 0, 40), "b.txt: stored data ends after 0 of 40 bytes"},
      {system_problem(ErrorCode::output_failed, "b.txt", ENOSPC), "b.txt: " + std::string(std::strerror(ENOSPC))},
      {make_problem(ErrorCode::level_memory, "a.tlv", 9, 4000, 2000, "nothing extracted"),
       "a.tlv: level 9 needs 4000 MB, more than the 2000 MB of this machine; nothing extracted"},
      {make_problem(ErrorCode::input_not_regular, "fifo"), "fifo: not a regular file, left out"},
      {make_problem(ErrorCode::input_changed_size, "log", 100, 120),
       "log: changed size while being stored (100 bytes when measured, more now); stored as 100 bytes"},
      {make_problem(ErrorCode::not_an_archive, "junk"), "junk: not a tolvu file"},
      {make_problem(ErrorCode::not_in_archive, "missing"), "missing: not in the archive"},
      {make_problem(ErrorCode::entry_differs, "l", 0, 0, 0, "a link to b here, to a in the archive"),
       "l: differs (a link to b here, to a in the archive)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(error_name(row.problem.code));
    EXPECT_EQ(row.problem.message, row.message);
    // The message is built again from the code and details alone, so the details must hold
    // everything it mentions, including the system's error number for output_failed.
    EXPECT_EQ(problem_message(row.problem.code, row.problem.details), row.message);
  }
}

// Every code has a name of its own, the one written in the header.
TEST(Problem, NamesAreDistinct) {
  std::set<std::string> names;
  // The loop covers the values from 0 to this one, so a code added after archive_busy goes
  // unchecked until this line names the new last one.
  const auto last = static_cast<int>(ErrorCode::archive_busy);
  for (int i = 0; i <= last; ++i) names.insert(error_name(static_cast<ErrorCode>(i)));
  // The set drops duplicates, so two codes sharing a name would leave it one short.
  EXPECT_EQ(names.size(), static_cast<size_t>(last + 1));
  // A single code named "unknown" would still be distinct, and the count alone would not notice
  // it.
  EXPECT_FALSE(names.contains("unknown"));
  EXPECT_STREQ(error_name(ErrorCode::file_damaged), "file_damaged");
  EXPECT_EQ(Status{ErrorCode::truncated}.exit_code(), 1);
  // A Status made without a code stands for success and exits with 0.
  EXPECT_EQ(Status{}.exit_code(), 0);
}

}  // namespace
}  // namespace tolvu

// The rule for an archive of one stream cut short, at every level. One
// written by this program always has a trailer: cut anywhere in it, or in
// the coded stream before it, extraction fails. Without a trailer (the form
// written before trailers) a cut is found when decoding reads further past
// the end than a whole stream does; a cut of a few bytes that decodes
// without doing so has made a whole stream of other bytes, which no reader
// can tell from an archive of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/format/trailer.h"
#include "support/collecting_events.h"
#include "support/files.h"
#include "support/status.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

const std::vector<std::string> kSamples = {"notes.txt", "table.bin", "weather.csv", "wordfreq.c"};

struct Cut {
  Status status;
  std::vector<ErrorCode> codes;
  bool files_as_stored = true;  // every file left on disk is the stored one
};

Cut extract_cut(const fs::path& dir, const std::string& bytes, const std::string& name) {
  write_file(dir / (name + ".tlv"), bytes);
  ExtractOptions options;
  options.directory = (dir / name).string();
  fs::create_directories(options.directory);
  test_support::CollectingEvents events;
  Cut cut;
  cut.status = extract_archive((dir / (name + ".tlv")).string(), options, events);
  cut.codes = events.codes;
  for (const std::string& sample : kSamples) {
    const fs::path out = dir / name / sample;
    if (fs::exists(out) && read_file(out) != read_file(fs::path(TOLVU_SOURCE_DIR) / "samples" / sample)) {
      cut.files_as_stored = false;
    }
  }
  return cut;
}

void cut_anywhere_near_the_end(int level) {
  {
    SCOPED_TRACE(level);
    test_support::TempDirectory dir("tolvu-cut");
    CompressOptions options;
    options.level = level;
    options.directory = std::string(TOLVU_SOURCE_DIR) + "/samples";
    test_support::CollectingEvents events;
    ASSERT_EQ(compress_archive((dir.dir() / "a.tlv").string(), kSamples, options, events), Status{});
    const std::string whole = read_file(dir.dir() / "a.tlv");
    const size_t coded_end = whole.size() - trailer_size(kSamples.size());

    // Whole without its trailer: the form written before trailers, verified
    // by its end alone.
    const Cut bare = extract_cut(dir.dir(), whole.substr(0, coded_end), "bare");
    EXPECT_EQ(bare.status, Status{});
    EXPECT_TRUE(bare.files_as_stored);
    // Cut into the coded stream: the run fails and leaves no wrong file,
    // or the cut made a whole stream of what it decoded to.
    for (size_t k = 1; k <= 8 && k < coded_end; ++k) {
      SCOPED_TRACE(k);
      const std::string name = "cut" + std::to_string(k);
      const std::string cut_bytes = whole.substr(0, coded_end - k);
      const Cut cut = extract_cut(dir.dir(), cut_bytes, name);
      if (!cut.status.ok()) {
        EXPECT_TRUE(cut.files_as_stored);
        continue;
      }
      EXPECT_LE(k, 3u) << "a cut past the look-ahead always reads past the end";
      CompressOptions again = options;
      again.directory = (dir.dir() / name).string();
      test_support::CollectingEvents recompressing;
      ASSERT_EQ(compress_archive((dir.dir() / (name + "-again.tlv")).string(), kSamples, again, recompressing),
                Status{});
      const std::string recoded = read_file(dir.dir() / (name + "-again.tlv"));
      EXPECT_EQ(recoded.substr(0, recoded.size() - trailer_size(kSamples.size())), cut_bytes);
    }
    // Cut into the trailer: the files are whole, but the archive is not.
    for (const size_t k : {size_t{1}, size_t{40}, trailer_size(kSamples.size()) - 5}) {
      SCOPED_TRACE(k);
      const Cut cut = extract_cut(dir.dir(), whole.substr(0, whole.size() - k), "trailer" + std::to_string(k));
      EXPECT_EQ(cut.status.code, ErrorCode::bytes_after_end);
    }
  }
}

// Without a trailer the stream's end is checked as its encoder leaves it:
// read exactly its look-ahead past the end of the file. A stream that took
// some of those bytes from the file but needed more than the file has is
// cut: the files decoded from bytes past the end are removed, those before
// are kept.
TEST(Truncation, AStreamThatNeedsBytesPastTheFileIsCut) {
  test_support::TempDirectory dir("tolvu-end");
  CompressOptions options;
  options.level = 1;
  options.directory = std::string(TOLVU_SOURCE_DIR) + "/samples";
  test_support::CollectingEvents events;
  ASSERT_EQ(compress_archive((dir.dir() / "a.tlv").string(), kSamples, options, events), Status{});
  const std::string whole = read_file(dir.dir() / "a.tlv");
  const std::string bare = whole.substr(0, whole.size() - trailer_size(kSamples.size()));
  const struct {
    const char* what;
    std::string bytes;
    ErrorCode code;
    bool last_left;  // the last file is on disk (as stored)
  } rows[] = {
      {"whole", bare, ErrorCode::ok, true},
      // One or two bytes more than the stream: it reads them and then one
      // or two past the file, where a whole stream reads three.
      {"a byte after it", bare + '\0', ErrorCode::truncated, false},
      {"two bytes after it", bare + "\xff\xff", ErrorCode::truncated, false},
      // Three or more: nothing is read past the file. The three an encoder
      // assumes there (0xFF) leave the files whole, and what follows them
      // is appended; other bytes change how the last bits decode, and the
      // stream no longer ends with the byte its encoder flushed.
      {"three 0xFF bytes and more after it", bare + "\xff\xff\xff" + "abc", ErrorCode::bytes_after_end, true},
      {"other bytes where its look-ahead is", bare + "abc", ErrorCode::truncated, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Cut cut = extract_cut(dir.dir(), row.bytes, "end");
    EXPECT_EQ(cut.status.code, row.code);
    EXPECT_TRUE(cut.files_as_stored);
    EXPECT_EQ(fs::exists(dir.dir() / "end" / kSamples.back()), row.last_left);
    EXPECT_TRUE(fs::exists(dir.dir() / "end" / kSamples.front()));
    fs::remove_all(dir.dir() / "end");
  }
}

// Every archive of the shared conformance set (one stream, no trailer, as
// the format's other writers make them) ends as its encoder ended it.
TEST(Truncation, TheConformanceArchivesEndWhole) {
  const fs::path expected = fs::path(TOLVU_SHARED_DIR) / "conformance" / "expected";
  if (!fs::exists(expected)) GTEST_SKIP() << "no shared conformance set here";
  test_support::TempDirectory dir("tolvu-conf");
  size_t archives = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(expected)) {
    if (entry.path().extension() != ".tlv") continue;
    ++archives;
    ExtractOptions options;
    options.test_only = true;
    test_support::CollectingEvents events;
    EXPECT_EQ(extract_archive(entry.path().string(), options, events), Status{}) << entry.path() << events.problems;
  }
  EXPECT_GT(archives, 0u);
}

TEST(Truncation, EveryLevelCutAnywhereNearItsEndFails) {
  for (const int level : {0, 1}) cut_anywhere_near_the_end(level);
}

// The higher levels' tables take long to set up under the sanitizers.
TEST(SlowTruncation, EveryLevelCutAnywhereNearItsEndFails) {
  for (const int level : {4, 5}) cut_anywhere_near_the_end(level);
}

}  // namespace
}  // namespace tolvu

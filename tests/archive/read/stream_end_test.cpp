// Where a coded stream ends: a complete one is read exactly three bytes past
// its flush byte (none at level 0), never further, so that reading further
// can mean only a cut; and a reader that ignores the trailer decodes every
// archive that has one to the same files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/format/single_stream_header.h"
#include "archive/read/stream_reader.h"
#include "support/collecting_events.h"
#include "support/e2e.h"
#include "support/recording_report.h"
#include "support/status.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;

struct Decoding {
  ReadStream read;
  std::vector<ErrorCode> codes;  // of the problems reported
  int64_t tested = 0;            // files decoded to their end
};

// Decodes the archive's one stream up to the end of the file (the trailer,
// if any, taken as coded bytes as a reader without trailers takes it),
// testing every file without checksums.
Decoding decode_ignoring_trailer(const std::string& archive_bytes) {
  Decoding out;
  std::FILE* f = std::tmpfile();
  std::fwrite(archive_bytes.data(), 1, archive_bytes.size(), f);
  std::rewind(f);
  std::string first, raw;
  int level = 4;
  EXPECT_TRUE(format::read_line(f, first, &raw) && format::parse_first_line(first, level));
  std::string lines;
  for (int c; (c = std::getc(f)) != format::kEndOfHeader && c != EOF;) lines += static_cast<char>(c);
  std::vector<StoredPiece> files;
  format::LineReader reader(lines);
  std::string line;
  while (reader.next(line)) {
    const format::HeaderLine entry = format::parse_header_line(line);
    files.push_back({entry.size, entry.name, nullptr, true});
  }
  test_support::RecordingReport report;
  Codec codec(level, report);
  test_support::CollectingEvents events;
  ExtractOptions options;
  options.test_only = true;
  read_stream(f, "a.tlv", -1, codec, files, options, false, events, out.read);
  out.codes = events.codes;
  out.tested = static_cast<int64_t>(events.files.size());
  std::fclose(f);
  return out;
}

TEST(StreamEnd, ConformanceArchivesAreReadExactlyTheirLookAhead) {
  const fs::path expected = testing::shared_dir() / "conformance" / "expected";
  if (!fs::exists(expected)) GTEST_SKIP() << "no shared conformance set here";
  int archives = 0;
  for (const auto& entry : fs::directory_iterator(expected)) {
    if (entry.path().extension() != ".tlv") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string bytes = testing::read_file(entry.path());
    const int level = bytes[7] - '0';
    const Decoding d = decode_ignoring_trailer(bytes);
    EXPECT_EQ(d.codes, std::vector<ErrorCode>{});
    EXPECT_FALSE(d.read.overrun);
    EXPECT_EQ(d.read.bytes_past_end, level > 0 ? 3 : 0);
    ++archives;
  }
  EXPECT_GT(archives, 30);
}

// Archives of the bundled samples, written now with their trailer: decoded
// without looking at it, the stream ends on the trailer's 0xFF bytes and
// every file comes out as stored.
TEST(StreamEnd, ArchivesWithTrailerDecodeTheSameWithoutIt) {
  testing::Sandbox box;
  const std::string samples = std::string(TOLVU_SOURCE_DIR) + "/samples/";
  for (const char* name : {"notes.txt", "table.bin", "weather.csv", "wordfreq.c"}) box.copy_in(samples + name);
  for (const int level : {0, 1, 4}) {
    SCOPED_TRACE(level);
    std::string archive = "s";  // appended: g++ 12 warns falsely on the + form
    archive += std::to_string(level);
    archive += ".tlv";
    std::string command = "-";
    command += std::to_string(level);
    command += " " + archive + " notes.txt table.bin weather.csv wordfreq.c";
    ASSERT_EQ(box.tolvu(command).exit_code, 0);
    const Decoding d = decode_ignoring_trailer(box.read(archive));
    EXPECT_EQ(d.codes, std::vector<ErrorCode>{});
    EXPECT_FALSE(d.read.overrun);
    EXPECT_EQ(d.tested, 4);
    // The three bytes of look-ahead are the first of the trailer's four 0xFF.
    EXPECT_EQ(d.read.bytes_past_end, 0);
    std::string extract = "-C x";
    extract += std::to_string(level);
    extract += " " + archive;
    const auto back = box.tolvu(extract);
    EXPECT_EQ(back.exit_code, 0) << back.err;
  }
}

}  // namespace
}  // namespace tolvu

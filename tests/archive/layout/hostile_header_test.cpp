// Inputs that only look like the start of an archive: reading stops at the
// first line no writer makes, a pipe is not kept in a temporary file before
// its header was checked, and a listing fails where extraction would.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

TEST(HostileHeader, ReadingStopsAtTheFirstLineNoWriterMakes) {
  test_support::TempDirectory dir("tolvu-hostile");
  struct Row {
    const char* name;
    std::string bytes;
    ErrorCode code;
  };
  const std::vector<Row> rows = {
      {"zeros after a first line", "tolvu -1\r\n" + std::string(8 << 20, '\0'), ErrorCode::header_line},
      {"segmented, zeros", "tolvu segments -1\r\n" + std::string(8 << 20, '\0'), ErrorCode::header_line},
      {"a long second line", "tolvu -1\r\n3\tabc\r\n" + std::string(600, 'x') + "\r\n\x1a", ErrorCode::header_line},
      {"cut in the header", "tolvu -1\r\n3\tabc\r\n", ErrorCode::header_incomplete},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(dir.dir() / "a.tlv", row.bytes);
    test_support::CollectingEvents extracting;
    ExtractOptions options;
    options.directory = (dir.dir() / "out").string();
    EXPECT_EQ(extract_archive((dir.dir() / "a.tlv").string(), options, extracting).code, row.code);
    std::vector<ArchiveEntry> entries;
    int level = 0;
    test_support::CollectingEvents listing;
    EXPECT_EQ(list_archive((dir.dir() / "a.tlv").string(), entries, level, listing).code, row.code);
  }
}

// Feeds bytes into a pipe from a thread; counts what the reader took.
class Feeder {
 public:
  explicit Feeder(std::string chunk) {
    if (pipe(ends_) != 0) std::abort();
    thread_ = std::thread([this, chunk = std::move(chunk)] {
      for (int i = 0; i < 4096; ++i) {
        const ssize_t n = write(ends_[1], chunk.data(), chunk.size());
        if (n <= 0) break;
        written_ += n;
      }
      close(ends_[1]);
    });
  }
  ~Feeder() {
    if (thread_.joinable()) thread_.join();
  }
  std::FILE* reading() { return reader_ ? reader_ : (reader_ = fdopen(ends_[0], "rb")); }
  // Closes the reading end: the writer stops at once.
  int64_t finish() {
    std::fclose(reading());
    thread_.join();
    return written_;
  }

 private:
  int ends_[2] = {-1, -1};
  std::FILE* reader_ = nullptr;
  std::thread thread_;
  int64_t written_ = 0;
};

TEST(HostileHeader, APipeIsCheckedBeforeItIsKept) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::string kinds[] = {std::string(1 << 16, 'y'), "tolvu -1\r\n" + std::string((1 << 16) - 10, '\0')};
  for (const std::string& chunk : kinds) {
    Feeder feeder(chunk);
    test_support::CollectingEvents events;
    ExtractOptions options;
    options.test_only = true;
    EXPECT_FALSE(extract_archive(feeder.reading(), "-", options, events).ok());
    // 256 MB were on offer; reading stopped within the first blocks.
    EXPECT_LT(feeder.finish(), int64_t{16} << 20);
  }
}

TEST(HostileHeader, ListingFailsWhereExtractionWould) {
  test_support::TempDirectory dir("tolvu-hostile");
  write_file(dir.dir() / "in/a.txt", "some text to store\n");
  write_file(dir.dir() / "in/b.txt", "more text to store\n");
  CompressOptions options;
  options.level = 1;
  options.threads = 2;
  // A damaged index loses the archive; a damaged catalog has a second copy.
  options.indexed = true;
  options.directory = (dir.dir() / "in").string();
  test_support::CollectingEvents compressing;
  ASSERT_EQ(compress_archive((dir.dir() / "a.tlv").string(), {"a.txt", "b.txt"}, options, compressing), Status{});
  std::string bytes = read_file(dir.dir() / "a.tlv");
  bytes[bytes.size() - 20] ^= 1;  // in the segment index
  write_file(dir.dir() / "d.tlv", bytes);
  std::vector<ArchiveEntry> entries;
  int level = 0;
  test_support::CollectingEvents listing;
  const Status listed = list_archive((dir.dir() / "d.tlv").string(), entries, level, listing);
  test_support::CollectingEvents extracting;
  ExtractOptions extract;
  extract.test_only = true;
  const Status extracted = extract_archive((dir.dir() / "d.tlv").string(), extract, extracting);
  EXPECT_FALSE(listed.ok());
  EXPECT_EQ(listed, extracted);
}

}  // namespace
}  // namespace tolvu

// Archives past 2 GB: a sparse file of 3 GB with a few marks in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/collecting_events.h"
#include "support/status.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;

// A sparse file of size bytes with marks at a few offsets.
void make_sparse(const fs::path& path, int64_t size) {
  fs::create_directories(path.parent_path());
  // The file must exist before resize_file can extend it, and the in | out mode used below does
  // not create one either. Opening it this way also empties a file left at that path.
  std::ofstream(path).flush();
  fs::resize_file(path, static_cast<uintmax_t>(size));
  // Opening with in as well as out keeps the length just set; out alone would truncate the file to
  // nothing.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  // For 3 GB, size / 3 - 1 is 2^30 - 1, so that mark straddles the 1 GB boundary. The last one
  // ends a byte before the end of the file, so no mark changes its length.
  for (const int64_t at : {int64_t{0}, size / 3 - 1, size / 2, size - 5}) {
    file.seekp(at);
    file << "mark";
  }
}

// Compares a megabyte at a time, so neither file is held whole in memory. Files of different
// lengths give different gcount values at some block; a file that cannot be opened reads as empty.
bool same_content(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 20), q(1 << 20);
  for (;;) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
    if (x.gcount() == 0) return true;
  }
}

// getline drops the \n but keeps the \r before it, which is why the expected lines end in \r.
std::string first_line(const fs::path& archive) {
  std::ifstream in(archive, std::ios::binary);
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(SlowSegmentedArchive, ThreeGigabytesRoundTrip) {
  struct Row {
    int level;
    int threads;
    int64_t size;
    const char* first_line;
  };
  const int64_t two_gb = int64_t{1} << 31;
  const Row rows[] = {
      {0, 1, two_gb - 1, "tolvu -0\r"},                       // the most one stream holds
      {0, 1, 3 * (int64_t{1} << 30), "tolvu catalog -0\r"},  // segmented without being asked
      {1, 0, 3 * (int64_t{1} << 30), "tolvu catalog -1\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "level " << row.level << ", " << row.size << " bytes");
    test_support::TempDirectory w("tolvu-3gb");
    make_sparse(w.dir() / "in" / "big", row.size);
    CompressOptions options;
    options.level = row.level;
    options.threads = row.threads;
    options.directory = (w.dir() / "in").string();
    test_support::CollectingEvents compressed;
    const std::string archive = (w.dir() / "a.tlv").string();
    ASSERT_EQ(compress_archive(archive, {"big"}, options, compressed), Status{}) << compressed.problems;
    EXPECT_EQ(compressed.summary.file_bytes, row.size);
    EXPECT_EQ(first_line(archive), row.first_line);
    // The input is gone while extraction runs; make_sparse writes the same bytes again later for
    // the comparison.
    fs::remove(w.dir() / "in" / "big");

    ExtractOptions extract;
    extract.directory = (w.dir() / "out").string();
    fs::create_directories(extract.directory);
    test_support::CollectingEvents extracted;
    ASSERT_EQ(extract_archive(archive, extract, extracted), Status{}) << extracted.problems;
    ASSERT_EQ(extracted.files.size(), 1u);
    EXPECT_EQ(extracted.files[0].result.outcome, FileOutcome::extracted);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(w.dir() / "out" / "big")), row.size);
    make_sparse(w.dir() / "in" / "big", row.size);
    EXPECT_TRUE(same_content(w.dir() / "in" / "big", w.dir() / "out" / "big"));
  }
}

}  // namespace
}  // namespace tolvu

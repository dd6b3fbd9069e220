// Archives that grew by versions, written by an earlier build, must keep
// reading: each committed archive is the very bytes it was (SHA256SUMS),
// every version of it extracts to exactly the entries its manifest names,
// and it tests and lists its segments. Made once by
// tools/make_golden_versions.sh (a version records when it was written, so
// they cannot be made again alike).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "support/collecting_events.h"
#include "support/files.h"
#include "support/sha256.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;

const fs::path kVersions = fs::path(TOLVU_SOURCE_DIR) / "tests/golden/versions";

struct GoldenVersion {
  std::string archive;
  std::string version;
  std::set<std::string> entries;  // as the manifest writes them
};

void PrintTo(const GoldenVersion& row, std::ostream* out) { *out << row.archive << " version " << row.version; }

std::vector<GoldenVersion> load_manifest() {
  std::ifstream in(kVersions / "MANIFEST.csv");
  std::vector<GoldenVersion> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    GoldenVersion row;
    std::string entries;
    std::getline(fields, row.archive, ',');
    std::getline(fields, row.version, ',');
    std::getline(fields, entries);
    std::stringstream each(entries);
    for (std::string entry; each >> entry;) row.entries.insert(entry);
    rows.push_back(row);
  }
  return rows;
}

// The tree under root as the manifest writes it.
std::set<std::string> entries_of(const fs::path& root) {
  std::set<std::string> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      found.insert(name + ":l:" + fs::read_symlink(it->path()).string());
    } else if (it->is_directory()) {
      found.insert(name + ":d");
    } else {
      found.insert(name + ":f:" + std::to_string(fs::file_size(it->path())) + ":" +
                   testing::sha256_file_hex(it->path().string()));
    }
  }
  return found;
}

class GoldenVersionTest : public ::testing::TestWithParam<GoldenVersion> {};

TEST_P(GoldenVersionTest, ExtractsAsItWas) {
  const GoldenVersion& row = GetParam();
  const std::string archive = (kVersions / row.archive).string();
  test_support::TempDirectory out("tolvu-golden-versions");
  ExtractOptions options;
  options.directory = out.dir().string();
  options.version = row.version;
  test_support::CollectingEvents events;
  ASSERT_TRUE(extract_archive(archive, options, events).ok()) << events.problems;
  EXPECT_EQ(entries_of(out.dir()), row.entries);
}

TEST(GoldenVersions, TheCommittedBytesTestAndListTheirSegments) {
  std::ifstream sums(kVersions / "SHA256SUMS");
  size_t archives = 0;
  for (std::string sum, name; sums >> sum >> name; ++archives) {
    SCOPED_TRACE(name);
    const std::string archive = (kVersions / name).string();
    EXPECT_EQ(testing::sha256_file_hex(archive), sum);
    ExtractOptions test;
    test.test_only = true;
    test_support::CollectingEvents tested;
    EXPECT_TRUE(extract_archive(archive, test, tested).ok()) << tested.problems;
    std::vector<SegmentSummary> segments;
    test_support::CollectingEvents listed;
    EXPECT_TRUE(list_archive_segments(archive, segments, listed).ok()) << listed.problems;
    std::vector<ArchiveEntry> entries;
    ArchiveListing listing;
    EXPECT_TRUE(list_archive(archive, entries, listing, listed).ok()) << listed.problems;
    EXPECT_EQ(listing.versions.size(), 2u);
  }
  EXPECT_EQ(archives, 2u);
}

std::string case_name(const ::testing::TestParamInfo<GoldenVersion>& info) {
  std::string name = info.param.archive.substr(0, info.param.archive.size() - 4) + "_" + info.param.version;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Versions, GoldenVersionTest, ::testing::ValuesIn(load_manifest()), case_name);

}  // namespace
}  // namespace tolvu

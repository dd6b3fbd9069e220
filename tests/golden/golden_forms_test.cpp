// Archives of each form beyond plain segments (stored forms, copies and
// shared runs, the tree's entries, versions), written by an earlier build,
// must keep reading: each committed archive is the very bytes it was
// (SHA256SUMS), every version of it extracts to exactly the entries its
// manifest names, it tests and lists its segments, and one of a single
// version is written again, byte for byte, from what it extracts to. Made by
// tools/make_golden_forms.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/read/archive_reader.h"
#include "support/collecting_events.h"
#include "support/e2e.h"
#include "support/files.h"
#include "support/sha256.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;

const fs::path kForms = fs::path(TOLVU_SOURCE_DIR) / "tests/golden/forms";

struct GoldenForm {
  std::string archive;
  std::string version;            // "-": the archive has one, and is written again
  std::string arguments;          // what it was written with (and the name "tree")
  std::set<std::string> entries;  // as the manifest writes them
};

void PrintTo(const GoldenForm& row, std::ostream* out) { *out << row.archive << " version " << row.version; }

std::vector<GoldenForm> load_manifest() {
  std::ifstream in(kForms / "MANIFEST.csv");
  std::vector<GoldenForm> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    GoldenForm row;
    std::string entries;
    std::getline(fields, row.archive, ',');
    std::getline(fields, row.version, ',');
    std::getline(fields, row.arguments, ',');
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
    } else if (it->is_fifo()) {
      found.insert(name + ":p");
    } else if (it->is_directory()) {
      found.insert(name + ":d");
    } else {
      found.insert(name + ":f:" + std::to_string(fs::file_size(it->path())) + ":" +
                   testing::sha256_file_hex(it->path().string()));
    }
  }
  return found;
}

class GoldenFormTest : public ::testing::TestWithParam<GoldenForm> {};

TEST_P(GoldenFormTest, ExtractsAsItWas) {
  const GoldenForm& row = GetParam();
  const std::string archive = (kForms / row.archive).string();
  testing::Sandbox box;
  const fs::path out = box.path("out");
  ExtractOptions options;
  options.directory = out.string();
  options.version = row.version == "-" ? "" : row.version;
  test_support::CollectingEvents events;
  ASSERT_TRUE(extract_archive(archive, options, events).ok()) << events.problems;
  EXPECT_EQ(entries_of(out), row.entries);
  if (row.version != "-" || HasFailure()) return;
  // What it extracts to (with the modes and times it restored) is written
  // again as it was.
  const testing::RunResult written = box.tolvu("-C out -q " + row.arguments + " again.tlv tree");
  ASSERT_EQ(written.exit_code, 0) << written.err;
  EXPECT_TRUE(box.read("again.tlv") == test_support::read_file(kForms / row.archive))
      << "the archive written today differs from the committed one";
}

TEST(GoldenForms, TheCommittedBytesTestAndListTheirSegments) {
  std::ifstream sums(kForms / "SHA256SUMS");
  size_t archives = 0;
  for (std::string sum, name; sums >> sum >> name; ++archives) {
    SCOPED_TRACE(name);
    const std::string archive = (kForms / name).string();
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
  }
  EXPECT_EQ(archives, 8u);  // every archive committed has its digest
}

std::string case_name(const ::testing::TestParamInfo<GoldenForm>& info) {
  std::string name = info.param.archive.substr(0, info.param.archive.size() - 4);
  if (info.param.version != "-") name += "_" + info.param.version;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Forms, GoldenFormTest, ::testing::ValuesIn(load_manifest()), case_name);

}  // namespace
}  // namespace tolvu

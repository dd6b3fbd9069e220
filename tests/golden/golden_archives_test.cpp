// Archives written by an earlier build must keep decoding: every archive in
// tests/golden/archives decodes (through the library) to the files its
// manifest names, and compressing those files again gives the same bytes
// before the trailer (a segmented archive: the same bytes, segment trailers
// and index included). Regenerate them only for a deliberate format change,
// with tools/make_golden_archives.sh.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/archive_bytes.h"
#include "support/collecting_events.h"
#include "support/e2e.h"
#include "support/sha256.h"
#include "support/status.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kArchives = fs::path(TOLVU_SOURCE_DIR) / "tests/golden/archives";

struct GoldenFile {
  std::string name;
  size_t size = 0;
  std::string sha256;
};

struct GoldenArchive {
  std::string archive;
  int level = 0;
  int threads = 1;  // -T it was written with; other than 1: segmented
  bool dictionaries = false;
  bool trailer = true;
  bool slow = false;
  std::vector<GoldenFile> files;
};

// For test names and failures: the archive, not the object's bytes.
void PrintTo(const GoldenArchive& row, std::ostream* out) { *out << row.archive; }

std::vector<GoldenArchive> load_manifest() {
  std::ifstream in(kArchives / "MANIFEST.csv");
  std::vector<GoldenArchive> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    GoldenArchive row;
    std::string level, threads, dictionaries, trailer, slow, files;
    std::getline(fields, row.archive, ',');
    std::getline(fields, level, ',');
    std::getline(fields, threads, ',');
    std::getline(fields, dictionaries, ',');
    std::getline(fields, trailer, ',');
    std::getline(fields, slow, ',');
    std::getline(fields, files);
    row.level = std::stoi(level);
    row.threads = std::stoi(threads);
    row.dictionaries = dictionaries == "yes";
    row.trailer = trailer == "yes";
    row.slow = slow == "yes";
    std::stringstream entries(files);
    std::string entry;
    while (entries >> entry) {
      const size_t a = entry.find(':'), b = entry.rfind(':');
      row.files.push_back({entry.substr(0, a), std::stoul(entry.substr(a + 1, b - a - 1)), entry.substr(b + 1)});
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<GoldenArchive> rows_where(bool slow) {
  std::vector<GoldenArchive> chosen;
  for (const GoldenArchive& row : load_manifest()) {
    if (row.slow == slow) chosen.push_back(row);
  }
  return chosen;
}

// Extracts the archive into directory and checks every file it names.
void expect_decodes(const GoldenArchive& row, const fs::path& directory) {
  SCOPED_TRACE(row.archive);
  ExtractOptions options;
  options.directory = directory.string();
  test_support::CollectingEvents events;
  ASSERT_EQ(extract_archive((kArchives / row.archive).string(), options, events), Status{}) << events.problems;
  EXPECT_EQ(events.codes, std::vector<ErrorCode>{});
  size_t found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) found += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(found, row.files.size());
  for (const GoldenFile& file : row.files) {
    const fs::path path = directory / file.name;
    ASSERT_TRUE(fs::exists(path)) << file.name;
    EXPECT_EQ(fs::file_size(path), file.size) << file.name;
    EXPECT_EQ(sha256_file_hex(path.string()), file.sha256) << file.name;
  }
}

// Compresses the decoded files with the program, as the archive was made,
// and compares the bytes before the trailer.
void expect_compresses_back(const GoldenArchive& row, const fs::path& directory) {
  SCOPED_TRACE(row.archive);
  Sandbox box;
  std::string names;
  for (const GoldenFile& file : row.files) {
    box.copy_in(directory / file.name);
    names += " " + file.name;
  }
  if (row.dictionaries) {
    fs::create_directory(box.path("TextFilter"));
    for (const auto& entry : fs::directory_iterator(fs::path(TOLVU_SOURCE_DIR) / "TextFilter")) {
      if (entry.path().extension() == ".dic")
        box.copy_in(entry.path(), "TextFilter/" + entry.path().filename().string());
    }
  }
  std::string args = "-q -";
  args += std::to_string(row.level);
  if (row.threads != 1) {
    args += " -T";
    args += std::to_string(row.threads);
    // Owners are not part of what the archive was made from here; these
    // are of the form before catalogs.
    args += " --no-same-owner --indexed";
  }
  args += " g.tlv";
  args += names;
  if (row.threads != 1) {
    // Each segment's trailer holds the files' times and modes: give the
    // copies those the archive restored.
    for (const GoldenFile& file : row.files) {
      fs::last_write_time(box.path(file.name), fs::last_write_time(directory / file.name));
      fs::permissions(box.path(file.name), fs::status(directory / file.name).permissions());
    }
  }
  const RunResult run = box.tolvu(args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  if (row.threads != 1) {
    EXPECT_TRUE(box.read("g.tlv") == read_file(kArchives / row.archive))
        << "the segmented archive written today differs from the committed one";
    return;
  }
  const std::string written = test_support::without_trailer(box.read("g.tlv"));
  const std::string committed = test_support::without_trailer(read_file(kArchives / row.archive));
  EXPECT_EQ(written.size(), committed.size());
  EXPECT_TRUE(written == committed) << "the archive written today differs from the committed one";
}

class GoldenArchiveTest : public ::testing::TestWithParam<GoldenArchive> {};

TEST_P(GoldenArchiveTest, DecodesAndCompressesBack) {
  const GoldenArchive& row = GetParam();
  test_support::TempDirectory out("tolvu-golden");
  expect_decodes(row, out.dir());
  // The archives without trailer are cut from those with one: their
  // compression is checked there.
  if (row.trailer && !HasFailure()) expect_compresses_back(row, out.dir());
}

std::string case_name(const ::testing::TestParamInfo<GoldenArchive>& info) {
  std::string name = info.param.archive.substr(0, info.param.archive.size() - 4);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

TEST(GoldenArchives, ManifestCoversEveryArchive) {
  const auto rows = load_manifest();
  size_t archives = 0;
  for (const auto& entry : fs::directory_iterator(kArchives)) archives += entry.path().extension() == ".tlv" ? 1 : 0;
  EXPECT_EQ(rows.size(), archives);
  bool without_trailer = false, with_dictionaries = false, segmented = false;
  for (const GoldenArchive& row : rows) {
    without_trailer |= !row.trailer;
    with_dictionaries |= row.dictionaries;
    segmented |= row.threads != 1;
    const std::string bytes = read_file(kArchives / row.archive);
    // A segmented archive ends with its index; its segments carry the trailers.
    EXPECT_EQ(bytes.rfind("tolvu segments ", 0) == 0, row.threads != 1) << row.archive;
    if (row.threads == 1) {
      EXPECT_EQ(test_support::has_trailer(bytes), row.trailer) << row.archive;
    }
  }
  EXPECT_TRUE(without_trailer);
  EXPECT_TRUE(with_dictionaries);
  EXPECT_TRUE(segmented);
}

INSTANTIATE_TEST_SUITE_P(Archives, GoldenArchiveTest, ::testing::ValuesIn(rows_where(false)), case_name);
// Level 6, and the bilevel image case, which needs a file of 513216 bytes.
INSTANTIATE_TEST_SUITE_P(SlowArchives, GoldenArchiveTest, ::testing::ValuesIn(rows_where(true)), case_name);

}  // namespace
}  // namespace tolvu::testing

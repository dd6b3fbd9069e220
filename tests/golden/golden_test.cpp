// Exact archive sizes and SHA-256 of the bundled samples at several levels.
// Any change to the format shows up here; regenerate the table on purpose
// with tools/update_golden.sh and let the diff show what moved.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/archive_bytes.h"
#include "support/e2e.h"
#include "support/sha256.h"

namespace tolvu::testing {
namespace {

struct GoldenRow {
  std::string files;  // space-separated sample names
  int level = 0;
  size_t bytes = 0;
  std::string sha256;
};

std::vector<GoldenRow> load_table() {
  std::ifstream in(std::string(TOLVU_SOURCE_DIR) + "/tests/golden/golden.csv");
  std::vector<GoldenRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    GoldenRow row;
    std::string level, bytes;
    std::getline(fields, row.files, ',');
    std::getline(fields, level, ',');
    std::getline(fields, bytes, ',');
    std::getline(fields, row.sha256, ',');
    row.level = std::stoi(level);
    row.bytes = std::stoul(bytes);
    rows.push_back(row);
  }
  return rows;
}

TEST(GoldenArchives, MatchThePinnedTable) {
  const auto rows = load_table();
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    Sandbox box;
    std::stringstream names(row.files);
    std::string name;
    while (names >> name) box.copy_in(std::string(TOLVU_SOURCE_DIR) + "/samples/" + name);
    std::string args = "-";  // appended, not "-" + ...: g++ 12 warns falsely on that form
    args += std::to_string(row.level);
    args += " g.tlv ";
    args += row.files;
    const auto run = box.tolvu(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string written = box.read("g.tlv");
    EXPECT_TRUE(test_support::has_trailer(written)) << row.files << " at level " << row.level;
    // The table pins what a reader without trailers sees.
    const std::string archive = test_support::without_trailer(written);
    EXPECT_EQ(archive.size(), row.bytes) << row.files << " at level " << row.level;
    EXPECT_EQ(sha256_hex(archive), row.sha256)
        << row.files << " at level " << row.level << ": now " << archive.size() << "," << sha256_hex(archive);
  }
}

}  // namespace
}  // namespace tolvu::testing

// Replays the inputs the fuzz targets found faults with
// (tests/fuzz/regressions/<target>/) through the same entry functions the
// fuzzers call; the seeds of tests/fuzz/corpus/ go the same way under the
// slow label.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/entries/fuzz_entries.h"
#include "support/e2e.h"

namespace tolvu::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path kFuzz = fs::path(TOLVU_SOURCE_DIR) / "tests/fuzz";

// Every input kept under directory/<target>, by target; false when the
// directory holds an input for no known target.
void replay(const fs::path& directory, size_t& replayed) {
  for (const Target& target : kTargets) {
    const fs::path inputs = directory / target.name;
    if (!fs::is_directory(inputs)) continue;
    for (const auto& entry : fs::directory_iterator(inputs)) {
      if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
      const std::string bytes = testing::read_file(entry.path());
      const std::string finding = target.entry({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
      EXPECT_EQ(finding, "") << target.name << "/" << entry.path().filename().string();
      replayed += 1;
    }
  }
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (!entry.is_directory()) continue;
    bool known = false;
    for (const Target& target : kTargets) known |= entry.path().filename() == target.name;
    EXPECT_TRUE(known) << entry.path() << " is no fuzz target's";
  }
}

TEST(FuzzRegressions, ReplayThroughTheirTargets) {
  size_t replayed = 0;
  replay(kFuzz / "regressions", replayed);
  EXPECT_GT(replayed, 0u);
}

TEST(SlowFuzzSeeds, ReplayThroughTheirTargets) {
  size_t replayed = 0;
  replay(kFuzz / "corpus", replayed);
  EXPECT_GT(replayed, 0u);
}

}  // namespace
}  // namespace tolvu::fuzz

// Every file of the shared corpora, archived alone and extracted again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace tolvu::testing {
namespace {

namespace fs = std::filesystem;

// One corpus file paired with one level; corpus_cases() makes the pairs, and both the test body
// and the name generator read them.
struct CorpusCase {
  std::string path;
  int level;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// CorpusCase; without it a failure would show the parameter as raw bytes.
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.path << " at " << c.level; }

std::vector<CorpusCase> corpus_cases() {
  std::vector<CorpusCase> cases;
  const fs::path root = shared_dir() / "corpus";
  std::error_code error;
  // A missing corpus gives an empty list instead of an exception from the iterator below; the
  // suite then has no instances.
  if (!fs::exists(root, error)) return cases;
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  // Directory iteration has no specified order, so sorting keeps the order of the tests the same
  // from run to run.
  std::sort(files.begin(), files.end());
  for (int level : {1, 4}) {
    for (const auto& file : files) cases.push_back({file, level});
  }
  return cases;
}

class SlowCorpusRoundTrip : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(SlowCorpusRoundTrip, ExtractsIdentically) {
  const auto& c = GetParam();
  Sandbox box;
  box.copy_in(c.path, "input");
  std::string args = "-";
  args += std::to_string(c.level);
  args += " a.tlv input";
  const auto run = box.tolvu(args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  fs::create_directory(box.path("x"));
  // Extraction runs in the empty directory x, because next to the original "input" the program
  // would compare instead of extract.
  const auto back = box.shell("cd x && ../tolvu ../a.tlv");
  ASSERT_EQ(back.exit_code, 0) << back.err;
  EXPECT_TRUE(box.read("x/input") == read_file(c.path)) << c.path;
  // The whole archive counts, header included: a file of 1000 bytes may give at most 1063.
  EXPECT_LT(fs::file_size(box.path("a.tlv")), fs::file_size(c.path) + 64);
}

// GoogleTest wants unique names of letters, digits and underscores: text/a-b.txt at level 4
// becomes L4_text_a_b_txt.
std::string corpus_case_name(const ::testing::TestParamInfo<CorpusCase>& info) {
  std::string name = "L";  // appended, not "L" + ...: g++ 12 warns falsely on that form
  name += std::to_string(info.param.level);
  name += "_";
  name += fs::path(info.param.path).parent_path().filename().string();
  name += "_";
  name += fs::path(info.param.path).filename().string();
  for (auto& ch : name) {
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, SlowCorpusRoundTrip, ::testing::ValuesIn(corpus_cases()), corpus_case_name);
// Without this, GoogleTest reports a failure when corpus_cases() returns nothing.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SlowCorpusRoundTrip);

}  // namespace
}  // namespace tolvu::testing

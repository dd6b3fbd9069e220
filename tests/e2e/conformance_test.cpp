// The archives in the shared conformance set were written by independent
// implementations of the format; every one must be reproduced byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_bytes.h"
#include "support/e2e.h"

namespace tolvu::testing {
namespace {

struct Case {
  int level;
  std::string name;  // input name, or "all"
};

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (int level : {0, 1, 2, 4, 5}) {
    for (const char* name : {"text.c", "object.h", "mixed.tar", "tiny.exe", "words.txt"})
      cases.push_back({level, name});
  }
  for (int level : {0, 2, 5}) cases.push_back({level, "all"});
  for (int level : {1, 4}) {
    for (const char* name : {"tiny.bmp", "tiny.pgm", "tiny.jpg"}) cases.push_back({level, name});
  }
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.level << "-" << c.name; }

class Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(Conformance, ReproducesExpectedArchive) {
  const Case& c = GetParam();
  const std::string id = std::to_string(c.level) + "-" + c.name;
  if (!std::filesystem::exists(conformance_expected(id + ".tlv"))) GTEST_SKIP() << "no shared conformance set here";
  Sandbox box;
  std::string files = c.name;
  if (c.name == "all") files = "text.c object.h mixed.tar tiny.exe words.txt";
  for (const char* input :
       {"text.c", "object.h", "mixed.tar", "tiny.exe", "words.txt", "tiny.bmp", "tiny.pgm", "tiny.jpg"}) {
    box.copy_in(conformance_input(input));
  }
  const auto run = box.tolvu("-" + std::to_string(c.level) + " " + id + ".tlv " + files);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string expected = read_file(conformance_expected(id + ".tlv"));
  const std::string written = box.read(id + ".tlv");
  EXPECT_TRUE(test_support::has_trailer(written)) << id;
  // What a reader without trailers sees is the expected archive itself.
  const std::string actual = test_support::without_trailer(written);
  ASSERT_EQ(actual.size(), expected.size()) << id;
  EXPECT_TRUE(actual == expected) << id << " differs from the expected archive";

  // And the archive extracts back to the inputs.
  const auto extract_dir = box.path("x");
  std::filesystem::create_directory(extract_dir);
  const auto back = box.shell("cd x && ../tolvu ../" + id + ".tlv");
  ASSERT_EQ(back.exit_code, 0) << back.out << back.err;
  for (const auto& entry : std::filesystem::directory_iterator(extract_dir)) {
    EXPECT_EQ(read_file(entry.path()), read_file(conformance_input(entry.path().filename().string()))) << entry.path();
  }
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name = "L";  // appended, not "L" + ...: g++ 12 warns falsely on that form
  name += std::to_string(info.param.level);
  name += "_";
  name += info.param.name;
  for (auto& ch : name) {
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(SharedSet, Conformance, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
}  // namespace tolvu::testing

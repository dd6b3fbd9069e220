// A tree of Calgary files, one line appended to one of them and added with
// -u: the version reads with every command. Its first version's header
// lists the files in another order than the walk finds them, which a
// version must not take for its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/e2e.h"

namespace tolvu::testing {
namespace {

namespace fs = std::filesystem;

class CorpusUpdate : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusUpdate, AVersionOfCalgaryFilesReadsWithEveryCommand) {
  Sandbox box;
  fs::create_directory(box.path("tree"));
  for (const char* name : {"bib", "book2", "geo", "news"}) {
    box.copy_in(shared_dir() / "corpus/calgary" / name, std::string("tree/") + name);
  }
  ASSERT_EQ(box.tolvu(std::string("-q -1 ") + GetParam() + " a.tlv tree").exit_code, 0);
  box.shell("echo 'one line more' >> tree/bib");
  const RunResult added = box.tolvu("-u -1 a.tlv tree");
  ASSERT_EQ(added.exit_code, 0) << added.err;
  EXPECT_EQ((added.out + added.err).find("deflate"), std::string::npos) << added.out << added.err;
  for (const char* command : {"-q -C out a.tlv", "-t -q a.tlv", "-l a.tlv", "-l --versions a.tlv",
                              "--list-segments a.tlv", "-q -C one --version=1 a.tlv"}) {
    const RunResult run = box.tolvu(command);
    EXPECT_EQ(run.exit_code, 0) << command << "\n" << run.err;
  }
  EXPECT_EQ(box.shell("diff -r tree out/tree").exit_code, 0);
  EXPECT_EQ(box.read("one/tree/bib"), read_file(shared_dir() / "corpus/calgary/bib"));
}

INSTANTIATE_TEST_SUITE_P(FirstVersions, CorpusUpdate, ::testing::Values("", "-T2", "--no-recompress"));

}  // namespace
}  // namespace tolvu::testing

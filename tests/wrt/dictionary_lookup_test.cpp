// Where the program looks for its dictionaries: "TextFilter/" beside it
// first, then the installed layout's "../share/tolvu/TextFilter/".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/english_prose.h"
#include "support/recording_report.h"
#include "wrt_test_support.h"

namespace tolvu::wrt_test {
namespace {

namespace fs = std::filesystem;

const std::string kBeside = "bin/TextFilter/";
const std::string kShared = "share/tolvu/TextFilter/";

TEST(DictionaryLookup, CandidatesFollowTheProgramsDirectory) {
  EXPECT_EQ(dictionary_directories_for("/opt/tolvu/bin/"),
            (std::vector<std::string>{"/opt/tolvu/bin/TextFilter/", "/opt/tolvu/share/tolvu/TextFilter/"}));
  EXPECT_EQ(dictionary_directories_for("/tolvu/"),
            (std::vector<std::string>{"/tolvu/TextFilter/", "/share/tolvu/TextFilter/"}));
  // Without a known path only the current directory's TextFilter/ is left.
  EXPECT_EQ(dictionary_directories_for(""), std::vector<std::string>{"TextFilter/"});
}

// Which directory detection scans, for each combination of what the two
// places hold.
TEST(DictionaryLookup, BesideTheProgramComesFirst) {
  struct Case {
    const char* beside;  // file put in bin/TextFilter/, "" for no directory
    const char* shared;  // file put in share/tolvu/TextFilter/
    const std::string& expected;
  } cases[] = {
      {"wrt-english.dic", "wrt-english.dic", kBeside},
      {"wrt-custom.dic", "wrt-english.dic", kBeside},
      {"WRT-Upper.DIC", "wrt-english.dic", kBeside},
      {"", "wrt-english.dic", kShared},
      {"notes.txt", "wrt-english.dic", kShared},  // a directory without a dictionary does not count
      {"wrt-english.dic", "", kBeside},
      {"", "", kBeside},  // nothing anywhere: the first place, which messages name
      {"notes.txt", "notes.txt", kBeside},
  };
  for (const auto& c : cases) {
    TempDir root;
    for (const auto& [place, file] : {std::pair{kBeside, c.beside}, std::pair{kShared, c.shared}}) {
      if (*file == '\0') continue;
      fs::create_directories(root.file(place));
      write_file(root.file(place + file), "0\n");
    }
    const auto directories = dictionary_directories_for(root.file("bin/"));
    ASSERT_EQ(directories.size(), 2u);
    EXPECT_EQ(directories[0], root.file(kBeside));
    EXPECT_EQ(directories[1], root.file(kShared));
    EXPECT_EQ(first_directory_with_dictionaries(directories), root.file(c.expected))
        << "beside: " << c.beside << ", shared: " << c.shared;
  }
}

// A stream names the dictionary files it needs; each is taken from the first
// place that has it, so a file beside the program hides the installed one
// and an installed one still serves when only another file is beside it.
TEST(DictionaryLookup, EachFileFromTheFirstPlaceThatHasIt) {
  TempDir root;
  fs::create_directories(root.file(kBeside));
  fs::create_directories(root.file(kShared));
  write_file(root.file(kBeside + "wrt-custom.dic"), "0\n");
  write_file(root.file(kBeside + "wrt-both.dic"), "0\n");
  write_file(root.file(kShared + "WRT-Both.dic"), "0\n");
  write_file(root.file(kShared + "Wrt-English.DIC"), "0\n");

  const auto directories = dictionary_directories_for(root.file("bin/"));
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"wrt-custom.dic", root.file(kBeside + "wrt-custom.dic")},
      {"wrt-both.dic", root.file(kBeside + "wrt-both.dic")},
      {"wrt-english.dic", root.file(kShared + "Wrt-English.DIC")},
      // Missing everywhere: named in the directory detection scans.
      {"wrt-missing.dic", root.file(kBeside + "wrt-missing.dic")},
  };
  for (const auto& c : cases) EXPECT_EQ(dictionary_path_in(directories, c.name), c.expected) << c.name;
}

TEST(DictionaryLookup, OverrideIsTheOnlyPlace) {
  test_support::RecordingReport report;
  WordTransform engine(report);
  engine.set_dictionary_directory_override("/nonexistent/dictionaries/");
  EXPECT_EQ(engine.dictionary_directories(), std::vector<std::string>{"/nonexistent/dictionaries/"});
  EXPECT_EQ(engine.dictionary_directory(), "/nonexistent/dictionaries/");
  EXPECT_EQ(engine.dictionary_path("wrt-english.dic"), "/nonexistent/dictionaries/wrt-english.dic");
}

using test_support::english_prose;

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The real program in an installed layout, with its dictionaries only under
// share/: a stored (-0) archive shows the dictionary the stream names.
TEST(DictionaryLookup, ProgramFindsTheInstalledDictionaries) {
  TempDir root;
  fs::create_directories(root.file("bin"));
  fs::create_directories(root.file(kShared));
  fs::create_directories(root.file("work/out"));
  fs::copy_file(TOLVU_BINARY, root.file("bin/tolvu"));
  fs::copy_file(TOLVU_SOURCE_DIR "/TextFilter/wrt-english.dic", root.file(kShared + "wrt-english.dic"));
  write_file(root.file("work/prose.txt"), english_prose());

  const std::string work = "cd '" + root.file("work") + "' && ";
  ASSERT_EQ(run(work + "'" + root.file("bin/tolvu") + "' -0 a.tlv prose.txt >/dev/null 2>&1"), 0);
  // No short dictionary, then the main one's stem.
  EXPECT_NE(text_of(read_file(root.file("work/a.tlv")))
                .find(std::string("\x00\x07"
                                  "english",
                                  9)),
            std::string::npos);
  ASSERT_EQ(run(work + "cd out && '" + root.file("bin/tolvu") + "' ../a.tlv >/dev/null 2>&1"), 0);
  EXPECT_EQ(read_file(root.file("work/out/prose.txt")), bytes_of(english_prose()));

  // Moved away from share/, the program finds nothing and stores no name.
  fs::rename(root.file(kShared), root.file("share/tolvu/elsewhere"));
  ASSERT_EQ(run(work + "'" + root.file("bin/tolvu") + "' -0 b.tlv prose.txt >/dev/null 2>&1"), 0);
  EXPECT_EQ(text_of(read_file(root.file("work/b.tlv"))).find("english"), std::string::npos);
}

}  // namespace
}  // namespace tolvu::wrt_test

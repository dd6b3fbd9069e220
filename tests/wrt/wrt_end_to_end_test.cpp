// The program itself on text files: the reference archives made without
// dictionaries, and extraction with and without the dictionaries a stream
// names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_bytes.h"
#include "wrt_test_support.h"

namespace tolvu::wrt_test {
namespace {

namespace fs = std::filesystem;

const std::string kConformance = TOLVU_SHARED_DIR "/conformance/";

// "-L" for a level, built by appending (GCC 12 warns falsely about
// const char* + std::string&&).
std::string level_option(int level) {
  std::string option = "-";
  option += std::to_string(level);
  return option;
}

// A directory holding a copy of the program and nothing else, so that no
// dictionary is found unless a test puts one there.
class ProgramDir {
 public:
  ProgramDir() {
    fs::copy_file(TOLVU_BINARY, dir_.file("tolvu"));
    fs::permissions(dir_.file("tolvu"), fs::perms::owner_all);
  }
  std::string path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  void copy_input(const std::string& name) const {
    fs::copy_file(kConformance + "inputs/" + name, file(name), fs::copy_options::overwrite_existing);
  }
  // Runs the program in subdirectory `where` (relative) with args; returns
  // the exit code and leaves standard output in *output.
  int run(const std::string& args, std::string* output = nullptr, const std::string& where = ".") const {
    const std::string log = file("run.log");
    const std::string command = "cd '" + file(where) + "' && '" + file("tolvu") + "' " + args + " > '" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    if (output) *output = text_of(read_file(log));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  TempDir dir_;
};

// Builds L-name.tlv from the inputs; true when it equals the reference.
bool reproduces(const ProgramDir& program, int level, const std::string& name, const std::vector<std::string>& inputs,
                Bytes* made = nullptr) {
  std::string files;
  for (const auto& input : inputs) {
    program.copy_input(input);
    files += ' ';
    files += input;
  }
  const std::string archive = std::to_string(level) + "-" + name + ".tlv";
  fs::remove(program.file(archive));
  program.run(level_option(level) + " " + archive + files);
  const Bytes ours = read_file(program.file(archive));
  if (made) *made = ours;
  return test_support::has_trailer(text_of(ours)) &&
         test_support::without_trailer(ours) == read_file(kConformance + "expected/" + archive);
}

// Extracts an archive into a fresh subdirectory and compares every input.
void expect_extracts(const ProgramDir& program, const Bytes& archive, const std::vector<std::string>& inputs) {
  const std::string sub = "extract";
  fs::remove_all(program.file(sub));
  fs::create_directory(program.file(sub));
  write_file(program.file(sub + "/archive.tlv"), archive);
  std::string output;
  EXPECT_EQ(program.run("archive.tlv", &output, sub), 0) << output;
  for (const auto& input : inputs) {
    EXPECT_EQ(read_file(program.file(sub + "/" + input)), read_file(kConformance + "inputs/" + input)) << input;
  }
}

const std::vector<std::string> kAllInputs = {"text.c", "object.h", "mixed.tar", "tiny.exe", "words.txt"};

TEST(WrtConformance, WordsLevel0) {
  ProgramDir program;
  Bytes made;
  EXPECT_TRUE(reproduces(program, 0, "words.txt", {"words.txt"}, &made));
  expect_extracts(program, made, {"words.txt"});
}

// The transformed stream is the same at every level; what the coded
// archive holds beyond it depends on the model set.
class WrtConformanceLevels : public ::testing::TestWithParam<int> {};

TEST_P(WrtConformanceLevels, Words) {
  const int level = GetParam();
  ProgramDir program;
  Bytes made;
  EXPECT_TRUE(reproduces(program, level, "words.txt", {"words.txt"}, &made));
  expect_extracts(program, made, {"words.txt"});
}

INSTANTIATE_TEST_SUITE_P(Levels, WrtConformanceLevels, ::testing::Values(1, 2, 4, 5));

// With all five inputs the text file comes first; at level 0 its part of
// the archive is its type byte and stream verbatim.
TEST(WrtConformance, AllLevel0) {
  ProgramDir program;
  Bytes made;
  EXPECT_TRUE(reproduces(program, 0, "all", kAllInputs, &made));
  expect_extracts(program, made, kAllInputs);
}

class WrtConformanceAllLevels : public ::testing::TestWithParam<int> {};

TEST_P(WrtConformanceAllLevels, All) {
  const int level = GetParam();
  ProgramDir program;
  Bytes made;
  EXPECT_TRUE(reproduces(program, level, "all", kAllInputs, &made));
  expect_extracts(program, made, kAllInputs);
}

INSTANTIATE_TEST_SUITE_P(Levels, WrtConformanceAllLevels, ::testing::Values(2, 5));

// A dictionary written by the test, large enough for detection to choose it.
DictionaryContent prose_dictionary() {
  DictionaryContent dict;
  dict.words = {"the",      "and",       "was",           "her",     "she",         "very",       "with",     "that",
                "down",     "into",      "what",          "then",    "were",        "alice",      "rabbit",   "sister",
                "book",     "pictures",  "conversations", "thought", "nothing",     "remarkable", "sleepy",   "stupid",
                "pleasure", "making",    "daisy",         "chain",   "worth",       "trouble",    "getting",  "picking",
                "daisies",  "suddenly",  "white",         "pink",    "eyes",        "close",      "ran",      "much",
                "out",      "way",       "hear",          "say",     "itself",      "dear",       "shall",    "late",
                "watch",    "waistcoat", "pocket",        "looked",  "hurried",     "started",    "feet",     "across",
                "field",    "after",     "just",          "time",    "see",         "large",      "hole",     "under",
                "hedge",    "went",      "never",         "once",    "considering", "how",        "world",    "again",
                "tunnel",   "some",      "dipped",        "moment",  "think",       "about",      "stopping", "herself",
                "found",    "falling",   "deep",          "well"};
  dict.expected_words = static_cast<int32_t>(dict.words.size());
  return dict;
}

TEST(WrtEndToEnd, ExtractionNeedsTheDictionary) {
  ProgramDir program;
  fs::create_directory(program.file("TextFilter"));
  write_file(program.file("TextFilter/WRT-Prose.DIC"), prose_dictionary().text());
  program.copy_input("words.txt");
  std::string output;
  ASSERT_EQ(program.run("-0 a.tlv words.txt", &output), 0) << output;
  EXPECT_NE(output.find("(text)"), std::string::npos) << output;
  const Bytes archive = read_file(program.file("a.tlv"));
  // The stream names its dictionary in lower case: no short stem, then the
  // main stem "prose".
  EXPECT_NE(text_of(archive).find(std::string("\x00\x05prose", 7)), std::string::npos);
  expect_extracts(program, archive, {"words.txt"});

  // Without the dictionary the file cannot be restored, and that is no
  // success.
  fs::remove(program.file("TextFilter/WRT-Prose.DIC"));
  fs::create_directory(program.file("missing"));
  write_file(program.file("missing/a.tlv"), archive);
  EXPECT_EQ(program.run("a.tlv", &output, "missing"), 1) << output;
  EXPECT_NE(output.find("Can't open dictionary"), std::string::npos) << output;
  EXPECT_NE(output.find("wrt-prose.dic"), std::string::npos) << output;
  EXPECT_EQ(output.find("extracted"), std::string::npos) << output;
}

TEST(WrtEndToEnd, TextRoundTripsAtLevels0And2) {
  ProgramDir program;
  fs::create_directory(program.file("TextFilter"));
  write_file(program.file("TextFilter/wrt-prose.dic"), prose_dictionary().text());
  std::vector<std::string> names;
  auto add = [&](const std::string& name, const Bytes& content) {
    write_file(program.file(name), content);
    names.push_back(name);
  };
  const Bytes words = read_file(kConformance + "inputs/words.txt");
  std::string lf;
  for (const uint8_t c : words) {
    if (c != '\r') lf.push_back(static_cast<char>(c));
  }
  add("crlf.txt", words);
  add("lf.txt", bytes_of(lf));
  std::string upper(2100, ' ');
  upper.append("ALICE WAS VERY TIRED. The Rabbit.\n").append(lf);
  add("upper.txt", bytes_of(upper));
  add("empty.txt", {});
  add("one.txt", bytes_of("x"));
  std::string binary_text = lf;
  for (size_t i = 2000; i < binary_text.size(); i += 12) binary_text[i] = static_cast<char>(0x80 + i % 100);
  add("binary.txt", bytes_of(binary_text));
  add("tail.txt", bytes_of(lf.append("\n ")));
  for (const int level : {0, 2}) {
    std::string list, output;
    for (const auto& name : names) list.append(" ").append(name);
    std::string archive = "r";
    archive.append(std::to_string(level)).append(".tlv");
    ASSERT_EQ(program.run(level_option(level) + " " + archive + list, &output), 0) << output;
    EXPECT_NE(output.find("lf.txt: -> "), std::string::npos) << output;
    EXPECT_NE(output.find("(binary+text)"), std::string::npos) << output;
    fs::remove_all(program.file("out"));
    fs::create_directory(program.file("out"));
    fs::copy_file(program.file(archive), program.file("out/" + archive));
    ASSERT_EQ(program.run(archive, &output, "out"), 0) << output;
    for (const auto& name : names) {
      EXPECT_EQ(read_file(program.file("out/" + name)), read_file(program.file(name))) << name << " level " << level;
    }
  }
}

// A dictionary that detection chooses but the encoder cannot load: the trial
// rejects the transform and the file is stored as it is.
TEST(WrtEndToEnd, UnloadableDictionaryFailsTheTrial) {
  ProgramDir program;
  fs::create_directory(program.file("TextFilter"));
  DictionaryContent bad = prose_dictionary();
  bad.rows[0][0] = "\xC0";
  bad.rows[0][1] = "\xE0\xE1";
  write_file(program.file("TextFilter/wrt-bad.dic"), bad.text());
  program.copy_input("words.txt");
  std::string output;
  ASSERT_EQ(program.run("-0 a.tlv words.txt", &output), 0) << output;
  EXPECT_NE(output.find("Bad the first charset in "), std::string::npos) << output;
  EXPECT_NE(output.find("filter 4 failed at 0: 13 -> -1, skipping"), std::string::npos) << output;
  const Bytes archive = test_support::without_trailer(read_file(program.file("a.tlv")));
  const Bytes words = read_file(kConformance + "inputs/words.txt");
  ASSERT_GT(archive.size(), words.size());
  EXPECT_EQ(Bytes(archive.end() - static_cast<long>(words.size()) - 1, archive.end()), [&] {
    Bytes stored = {0};
    stored.insert(stored.end(), words.begin(), words.end());
    return stored;
  }());
  expect_extracts(program, read_file(program.file("a.tlv")), {"words.txt"});
}

}  // namespace
}  // namespace tolvu::wrt_test

// Every text file of the shared corpus through the program at levels 0 and
// 2, with dictionaries made here from the corpus's own word counts and with
// none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "wrt_test_support.h"

namespace tolvu::wrt_test {
namespace {

namespace fs = std::filesystem;

const std::string kCorpus = TOLVU_SHARED_DIR "/corpus/";
// Base names must differ across both folders, because round_trip_corpus copies all these files
// into one directory.
const char* const kTextFiles[] = {"calgary/bib",
                                  "calgary/book1",
                                  "calgary/book2",
                                  "calgary/news",
                                  "calgary/paper1",
                                  "calgary/paper2",
                                  "calgary/paper3",
                                  "calgary/paper4",
                                  "calgary/paper5",
                                  "calgary/paper6",
                                  "calgary/progc",
                                  "calgary/progl",
                                  "calgary/progp",
                                  "calgary/trans",
                                  "canterbury/alice29.txt",
                                  "canterbury/asyoulik.txt",
                                  "canterbury/cp.html",
                                  "canterbury/fields.c",
                                  "canterbury/grammar.lsp",
                                  "canterbury/lcet10.txt",
                                  "canterbury/plrabn12.txt",
                                  "canterbury/xargs.1"};
// When dictionaries are present, the program's output must hold the name followed by ": -> " for
// each of these.
const char* const kEnglish[] = {"book1", "book2", "paper1", "news", "alice29.txt", "plrabn12.txt", "lcet10.txt"};

std::string base_name(const std::string& path) { return path.substr(path.find('/') + 1); }

// Lower-case words of three or more letters, most frequent first.
std::vector<std::string> corpus_words() {
  std::map<std::string, int> counts;
  for (const char* file : kTextFiles) {
    std::string word;
    for (const uint8_t c : read_file(kCorpus + file)) {
      const int lower = (c >= 'A' && c <= 'Z') ? c + 32 : c;
      // Any byte other than an ASCII letter ends a word, so "Don't" counts as "don", while its "t"
      // is too short and is dropped.
      if (lower >= 'a' && lower <= 'z') {
        word.push_back(static_cast<char>(lower));
        continue;
      }
      if (word.size() >= 3) counts[word] += 1;
      word.clear();
    }
  }
  std::vector<std::pair<int, std::string>> ranked;
  // Counts are negated so that an ascending sort puts the most frequent word first and orders ties
  // alphabetically: "the" and "and" at 5 and "fox" at 3 come out as and, the, fox.
  for (const auto& [word, n] : counts) ranked.emplace_back(-n, word);
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::string> words;
  for (const auto& entry : ranked) words.push_back(entry.second);
  return words;
}

// Runs the program copied into directory and returns its exit status, or -1 if it did not exit
// normally. The directory must end in a slash, as the log name is appended directly, and must hold
// no single quote, which would end the quoting in the command. Both output streams go to run.log,
// which each call overwrites.
int run_in(const std::string& directory, const std::string& args, std::string* output) {
  const std::string log = directory + "run.log";
  const std::string command = "cd '" + directory + "' && ./tolvu " + args + " > '" + log + "' 2>&1";
  const int status = std::system(command.c_str());
  *output = text_of(read_file(log));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void round_trip_corpus(bool dictionaries) {
  TempDir dir;
  fs::copy_file(TOLVU_BINARY, dir.file("tolvu"));
  if (dictionaries) {
    const std::vector<std::string> words = corpus_words();
    fs::create_directory(dir.file("TextFilter"));
    DictionaryContent main_dictionary, short_dictionary;
    main_dictionary.words.assign(words.begin(), words.begin() + std::min<size_t>(words.size(), 20000));
    // These are the 200 most frequent words, which the main dictionary holds as well. The count is
    // not capped as above, so the corpus must yield at least 200 words.
    short_dictionary.words.assign(words.begin(), words.begin() + 200);
    write_file(dir.file("TextFilter/wrt-corpus.dic"), main_dictionary.text());
    write_file(dir.file("TextFilter/wrt-short-corpus.dic"), short_dictionary.text());
  }
  std::string list;
  for (const char* file : kTextFiles) {
    fs::copy_file(kCorpus + file, dir.file(base_name(file)));
    list.append(" ").append(base_name(file));
  }
  for (const char* level : {"0", "2"}) {
    std::string output;
    const std::string archive = std::string("corpus-") + level + ".tlv";
    ASSERT_EQ(run_in(dir.path(), std::string("-") + level + " " + archive + list, &output), 0) << output;
    EXPECT_EQ(output.find("failed"), std::string::npos) << output;
    if (dictionaries) {
      for (const char* name : kEnglish) {
        EXPECT_NE(output.find(std::string(name) + ": -> "), std::string::npos) << name << "\n" << output;
      }
    }
    const std::string out = dir.file("out") + "/";
    // Each level starts with a fresh directory, so a file unpacked at level 0 cannot pass for
    // output of level 2. The originals are not copied here, so what is read back came from the
    // archive.
    fs::remove_all(out);
    fs::create_directory(out);
    fs::copy_file(dir.file("tolvu"), out + "tolvu");
    // A stream coded with a dictionary needs the same one for decoding, so the dictionaries go
    // along with the copied program.
    if (dictionaries) fs::copy(dir.file("TextFilter"), out + "TextFilter");
    fs::copy_file(dir.file(archive), out + archive);
    ASSERT_EQ(run_in(out, archive, &output), 0) << output;
    for (const char* file : kTextFiles) {
      EXPECT_TRUE(read_file(out + base_name(file)) == read_file(kCorpus + file)) << file << " level " << level;
    }
  }
}

TEST(SlowWrtCorpus, WithDictionaries) { round_trip_corpus(true); }
TEST(SlowWrtCorpus, WithoutDictionaries) { round_trip_corpus(false); }

}  // namespace
}  // namespace tolvu::wrt_test

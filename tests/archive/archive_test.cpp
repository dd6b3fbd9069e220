// The library entry points, called in process: every call codes with a
// codec of its own, so nothing carries over between runs or threads.
#include "tolvu/archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/collecting_events.h"
#include "support/files.h"
#include "support/status.h"
#include "support/temp_directory.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// Inputs of several kinds: prose (word transform), an "MZ" file (x86
// transform) and binary bytes.
struct Inputs {
  // Pairs of relative name and contents. The names serve both as paths under a workspace directory
  // and as the list handed to the compressor.
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& file : files) out.push_back(file.first);
    return out;
  }
};

// The same seed gives the same bytes, so a test can compare archives made from separate calls.
// Different seeds change all three files.
Inputs mixed_inputs(int seed) {
  Inputs inputs;
  std::string prose;
  // The size is tested before each append, so the text ends with a whole sentence, at or just past
  // 12000 bytes.
  for (int i = 0; prose.size() < 12000; ++i) {
    prose += "The quick brown fox number " + std::to_string((i * seed) % 97) + " jumps over the lazy dog.\n";
  }
  std::string exe = "MZ";
  for (int i = 0; exe.size() < 6000; ++i) {
    exe += static_cast<char>(0xE8);
    exe += static_cast<char>((i * 7 + seed) & 0xFF);
    // The explicit length keeps the leading zero bytes; without it the string would end at the
    // first one and be empty. Each round adds 8 bytes, 0xE8 (the x86 call opcode) followed by a
    // little-endian operand of 0 to 255 and three more bytes, so 750 rounds after "MZ" give 6002
    // bytes.
    exe += std::string("\x00\x00\x00\x90\x55\x8b", 6);
  }
  std::string binary;
  uint32_t x = static_cast<uint32_t>(seed);
  for (int i = 0; i < 5000; ++i) {
    // Unsigned arithmetic wraps, which keeps the sequence well defined. The bytes come from the
    // upper half because the low bits of such a generator repeat quickly, and the remainder limits
    // them to 0 through 6.
    x = x * 1103515245u + 12345u;
    binary += static_cast<char>((x >> 16) % 7);
  }
  inputs.files = {{"docs/prose.txt", prose}, {"bin/tool.exe", exe}, {"data.bin", binary}};
  return inputs;
}

// A temporary directory with helpers for paths below it. The helpers are const and the tests that
// start threads join them before the workspace goes out of scope, so threads may share one by
// reference.
class Workspace : public test_support::TempDirectory {
 public:
  Workspace() : TempDirectory("tolvu-library") {}
  std::string path(const std::string& name) const { return (dir() / name).string(); }
  void put(const std::string& where, const Inputs& inputs) const {
    for (const auto& [name, bytes] : inputs.files) write_file(dir() / where / name, bytes);
  }
};

// Compresses inputs (already in workspace/where) at a level; returns the
// archive's bytes.
std::string compress(const Workspace& w, const std::string& where, const Inputs& inputs, int level,
                     const std::string& archive) {
  test_support::CollectingEvents events;
  CompressOptions options;
  options.level = level;
  options.directory = w.path(where);
  // Clears the result of an earlier call under the same name, as when the level loop reuses a.tlv.
  // A missing file is no error here.
  fs::remove(w.path(archive));
  // EXPECT is needed because the fatal ASSERT macros only compile in functions returning void.
  // After a failure the function still goes on to read the archive.
  EXPECT_EQ(compress_archive(w.path(archive), inputs.names(), options, events), Status{}) << events.problems;
  EXPECT_EQ(events.files.size(), inputs.files.size());
  return read_file(w.path(archive));
}

// The target directory must not already hold the files: they would then be reported as identical
// or differing, and the outcome check below would fail.
void extract_and_check(const Workspace& w, const std::string& archive, const std::string& into, const Inputs& inputs) {
  test_support::CollectingEvents events;
  ExtractOptions options;
  options.directory = w.path(into);
  fs::create_directories(options.directory);
  EXPECT_EQ(extract_archive(w.path(archive), options, events), Status{}) << events.problems;
  for (const auto& [name, bytes] : inputs.files) EXPECT_EQ(read_file(w.dir() / into / name), bytes) << name;
  for (const auto& finished : events.files) EXPECT_EQ(finished.result.outcome, FileOutcome::extracted);
}

TEST(Library, CompressExtractCompressInOneProcessGivesTheSameArchive) {
  Workspace w;
  const Inputs inputs = mixed_inputs(3);
  w.put("in", inputs);
  for (int level : {0, 1, 3}) {
    SCOPED_TRACE(level);
    const std::string first = compress(w, "in", inputs, level, "a.tlv");
    // A directory per level, since a second extraction into the same one would find the files of
    // the first.
    extract_and_check(w, "a.tlv", "out" + std::to_string(level), inputs);
    // Compressing again after an extraction means that state left behind by either earlier call
    // would show up as different bytes.
    EXPECT_EQ(compress(w, "in", inputs, level, "b.tlv"), first);
  }
}

TEST(Library, CodecsOnTwoThreadsGiveTheArchivesOfOneAtATime) {
  Workspace w;
  const Inputs a = mixed_inputs(5), b = mixed_inputs(11);
  w.put("a", a);
  w.put("b", b);
  // The archives made one at a time are the reference. Inputs and levels differ between the two,
  // so any mixing of the threads' state has a chance to change the bytes.
  const std::string alone_a = compress(w, "a", a, 1, "alone-a.tlv");
  const std::string alone_b = compress(w, "b", b, 2, "alone-b.tlv");

  // Each thread assigns only its own string, and the strings are read only after both joins, so
  // they need no lock.
  std::string together_a, together_b;
  std::thread first([&] { together_a = compress(w, "a", a, 1, "together-a.tlv"); });
  std::thread second([&] { together_b = compress(w, "b", b, 2, "together-b.tlv"); });
  first.join();
  second.join();
  EXPECT_EQ(together_a, alone_a);
  EXPECT_EQ(together_b, alone_b);

  // Extraction is run in parallel as well, from the archives made in parallel, with a separate
  // output directory for each thread.
  std::thread third([&] { extract_and_check(w, "together-a.tlv", "out-a", a); });
  std::thread fourth([&] { extract_and_check(w, "together-b.tlv", "out-b", b); });
  third.join();
  fourth.join();
}

TEST(Library, EventsOfAnExtractionThatFindsTheFiles) {
  Workspace w;
  const Inputs inputs = mixed_inputs(7);
  w.put("in", inputs);
  compress(w, "in", inputs, 1, "a.tlv");
  // The change comes after compression, so the archive still holds the old bytes of data.bin while
  // the other two files match it.
  write_file(w.dir() / "in" / "data.bin", "changed");
  test_support::CollectingEvents events;
  ExtractOptions options;
  // Extracting into the source directory makes the extractor meet existing files, which it
  // compares and reports on.
  options.directory = w.path("in");
  extract_archive(w.path("a.tlv"), options, events);
  // Fatal on a wrong count, because the loop below would pass without checking anything if no
  // events had arrived.
  ASSERT_EQ(events.files.size(), 3u);
  for (const auto& finished : events.files) {
    SCOPED_TRACE(finished.name);
    EXPECT_EQ(finished.result.outcome, finished.name == "data.bin" ? FileOutcome::differs : FileOutcome::identical);
  }
  EXPECT_FALSE(events.summary.compressing);
  EXPECT_EQ(events.summary.archive_bytes, static_cast<int64_t>(fs::file_size(w.path("a.tlv"))));
}

TEST(Library, NotAnArchive) {
  Workspace w;
  write_file(w.dir() / "junk.tlv", "hello\n");
  test_support::CollectingEvents events;
  EXPECT_EQ(extract_archive(w.path("junk.tlv"), ExtractOptions{}, events).code, ErrorCode::not_an_archive);
  // Comparing whole vectors also proves that the error was reported exactly once, with the
  // archive's path as its one subject.
  EXPECT_EQ(events.codes, std::vector<ErrorCode>{ErrorCode::not_an_archive});
  EXPECT_EQ(events.subjects, std::vector<std::string>{w.path("junk.tlv")});
}

// The README shows examples/embed.cpp, which CMake builds and a test runs;
// the two must not drift apart.
TEST(Library, ReadmeShowsTheEmbeddingExampleAsBuilt) {
  const std::string readme = read_file(fs::path(TOLVU_SOURCE_DIR) / "README.md");
  std::string example = read_file(fs::path(TOLVU_SOURCE_DIR) / "examples" / "embed.cpp");
  std::string indented;
  size_t start = 0;
  while (start < example.size()) {
    const size_t end = example.find('\n', start);
    const std::string line = example.substr(start, end - start);
    // Blank lines get no indentation, so the README must not carry trailing spaces there. A line
    // "int x;" becomes "    int x;".
    indented += line.empty() ? "\n" : "    " + line + "\n";
    start = end + 1;
  }
  // The example is searched for as one contiguous block, so a single changed character or an extra
  // line in between fails the test.
  EXPECT_NE(readme.find(indented), std::string::npos) << "README.md should show examples/embed.cpp indented by 4";
}

}  // namespace
}  // namespace tolvu

// A stream stored as a file (standard input, say), and stored files written
// to a stream (tar -O): through the library, in both layouts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/write/archive_writer.h"
#include "support/collecting_events.h"
#include "support/files.h"
#include "support/pseudo_random.h"
#include "support/status.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;
using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The caller owns the file and must keep it open while the library reads from it; closing it also
// deletes it. Rewound because reading would otherwise start at the end of what was just written.
File stream_of(const std::string& bytes) {
  File file(std::tmpfile(), std::fclose);
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  std::rewind(file.get());
  return file;
}

// The rewind is needed twice over: the writer left the position at the end, and C requires a
// repositioning or a flush between writing and reading. The int keeps a 0xFF byte apart from EOF.
std::string contents(std::FILE* file) {
  std::rewind(file);
  std::string bytes;
  for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
  return bytes;
}

// Whole lines of 20 or 21 bytes, so the text can run up to 20 bytes past size. The numbers step by
// seed modulo 89: with seed 7 they go 0, 7, 14, and the fourteenth line (i = 13, 91 % 89) says 2.
// Different seeds give different texts, and each is repetitive enough to compress.
std::string prose(int seed, size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += "Line " + std::to_string(i * seed % 89) + " of the dump.\n";
  return text;
}

// The stream lands beside the named files under its own name, whatever the
// layout, and reads back the same; its spool leaves nothing in the
// directory it was made in.
TEST(StreamFiles, AStreamIsStoredAsAFileOfItsName) {
  const std::string dump = prose(7, 70000);
  // The thread count picks the layout here: one thread gives a single stream, two give a
  // catalogued archive, as the opening line checked below shows.
  for (const int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    test_support::TempDirectory w;
    write_file(w.dir() / "in" / "a.txt", prose(3, 5000));
    fs::create_directories(w.dir() / "spool");
    File input = stream_of(dump);
    CompressOptions options;
    options.level = 1;
    options.threads = threads;
    options.directory = (w.dir() / "in").string();
    // Only lent: input keeps ownership and closes the file at the end of the round.
    options.stream_input = input.get();
    // No such path exists under in. The directory part exists only in the name, and the extraction
    // has to make backup itself.
    options.stream_name = "backup/dump.tar";
    options.spool_directory = (w.dir() / "spool").string();
    test_support::CollectingEvents events;
    const std::string archive = (w.dir() / "a.tlv").string();
    ASSERT_EQ(compress_archive(archive, {"a.txt"}, options, events), Status{}) << events.problems;
    EXPECT_TRUE(fs::is_empty(w.dir() / "spool"));
    EXPECT_EQ(read_file(archive).rfind(threads == 1 ? "tolvu -1" : "tolvu catalog -1", 0), 0u);

    ExtractOptions extract;
    extract.directory = (w.dir() / "out").string();
    test_support::CollectingEvents restored;
    ASSERT_EQ(extract_archive(archive, extract, restored), Status{}) << restored.problems;
    EXPECT_EQ(read_file(w.dir() / "out" / "backup" / "dump.tar"), dump);
    EXPECT_EQ(read_file(w.dir() / "out" / "a.txt"), prose(3, 5000));
  }
}

TEST(StreamFiles, ANameThatCannotBeStoredWritesNothing) {
  struct Row {
    const char* name;
    ErrorCode code;
  };
  // Two kinds of refusal. A path that climbs out or starts at the root is unsafe to extract; a
  // line break is no danger to the path, but header entries are read line by line and it would
  // split one in two.
  const Row rows[] = {{"../up", ErrorCode::input_name_unsafe},
                      {"/abs", ErrorCode::input_name_unsafe},
                      {"", ErrorCode::input_name_unsafe},
                      {"two\nlines", ErrorCode::name_unstorable}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test_support::TempDirectory w;
    File input = stream_of("data");
    CompressOptions options;
    options.level = 1;
    options.stream_input = input.get();
    options.stream_name = row.name;
    test_support::CollectingEvents events;
    const std::string archive = (w.dir() / "a.tlv").string();
    // No named files are given, so the stream is the only input and its name alone decides the
    // outcome.
    EXPECT_EQ(compress_archive(archive, {}, options, events).code, row.code) << events.problems;
    EXPECT_FALSE(fs::exists(archive));
  }
}

// What the archive holds, in storing order.
std::vector<std::string> stored_names(const std::string& archive) {
  // A failed listing is recorded with EXPECT because ASSERT cannot be used in a function that
  // returns a value; the callers check the names they get back.
  std::vector<ArchiveEntry> entries;
  int level = 0;
  SilentEvents quiet;
  EXPECT_EQ(list_archive(archive, entries, level, quiet), Status{});
  std::vector<std::string> names;
  for (const ArchiveEntry& entry : entries) {
    // Directories and links are left out, so both layouts give the same count although one of them
    // stores more entries.
    if (entry.entry_type == EntryType::file) names.push_back(entry.name);
  }
  return names;
}

// The selected files' bytes one after another in storing order, nothing
// made on disk (no file, directory, link or scratch), in both layouts and
// through pieces, copies and a selection.
TEST(StreamFiles, SelectedFilesGoToTheStreamInStoringOrder) {
  test_support::TempDirectory w;
  // copy.txt has the bytes of doc/a.txt, and data.bin is pseudo-random, unlike the prose around
  // it. big.txt is the only file above the min_piece set below: 40000 against 10000, where the
  // next largest has about 9000.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"doc/a.txt", prose(3, 9000)},
      {"doc/b.txt", prose(5, 4000)},
      {"data.bin", test_support::pseudo_random_bytes(11, 6000)},
      {"copy.txt", prose(3, 9000)},
      {"big.txt", prose(13, 40000)},
      {"empty", ""}};
  for (const auto& [name, bytes] : files) write_file(w.dir() / "in" / name, bytes);
  fs::create_directories(w.dir() / "in" / "emptydir");
  fs::create_symlink("doc/a.txt", w.dir() / "in" / "link");
  struct Layout {
    const char* archive;
    int threads;
  };
  for (const Layout layout : {Layout{"one.tlv", 1}, Layout{"seg.tlv", 3}}) {
    CompressOptions options;
    options.level = 1;
    options.threads = layout.threads;
    options.directory = (w.dir() / "in").string();
    options.single_stream = layout.threads == 1;
    PlanLimits limits;
    limits.min_piece = 10000;
    limits.reach = 20000;
    test_support::CollectingEvents events;
    const std::string archive = (w.dir() / layout.archive).string();
    std::FILE* out = std::fopen(archive.c_str(), "wb");
    std::vector<std::string> names = {"doc", "data.bin", "copy.txt", "big.txt", "empty"};
    // Entries without bytes of their own to write: they must add nothing to the stream and must
    // not be made on disk.
    if (layout.threads > 1) names.insert(names.end(), {"emptydir", "link"});
    ASSERT_EQ(compress_archive_with_limits(out, layout.archive, names, options, events, limits), Status{})
        << events.problems;
    // Closed before the archive is opened again by its path: until then its last bytes may still
    // sit in the stdio buffer.
    std::fclose(out);
    // The order is read back from the archive, not assumed, because the output has to follow it.
    const std::vector<std::string> order = stored_names(archive);
    ASSERT_EQ(order.size(), files.size());

    // Everything, two files, and a copy without the file it repeats. The pair tests order too: if
    // doc/a.txt is stored first, its bytes come first although big.txt is named first.
    const std::vector<std::vector<std::string>> selections = {{}, {"big.txt", "doc/a.txt"}, {"copy.txt"}};
    for (const std::vector<std::string>& selection : selections) {
      SCOPED_TRACE(testing::Message() << layout.archive << ", " << selection.size() << " selected");
      std::string expected;
      for (const std::string& name : order) {
        bool selected = selection.empty();
        // A selected name takes the entry itself or what lies under it. The added slash keeps doc
        // from matching a name such as docs.txt.
        for (const std::string& s : selection) selected = selected || name == s || name.rfind(s + "/", 0) == 0;
        for (const auto& [stored, bytes] : files) {
          if (selected && stored == name) expected += bytes;
        }
      }
      File to(std::tmpfile(), std::fclose);
      ExtractOptions extract;
      extract.directory = (w.dir() / "out").string();
      extract.selection = selection;
      extract.to_stream = to.get();
      test_support::CollectingEvents restored;
      ASSERT_EQ(extract_archive(archive, extract, restored), Status{}) << restored.problems;
      // Compared inside EXPECT_TRUE so that a mismatch does not print tens of thousands of bytes.
      EXPECT_TRUE(contents(to.get()) == expected);
      // The directory is set in the options but never created, so finding it would mean that
      // something was written to disk.
      EXPECT_FALSE(fs::exists(w.dir() / "out"));
      for (const auto& finished : restored.files) EXPECT_EQ(finished.result.outcome, FileOutcome::extracted);
    }
  }
}

// A file whose stored bytes are damaged is reported and none of it is
// written; the files before it are.
TEST(StreamFiles, ADamagedFileIsNotWrittenToTheStream) {
  test_support::TempDirectory w;
  const std::string first = prose(3, 3000);
  write_file(w.dir() / "in" / "1.txt", first);
  write_file(w.dir() / "in" / "2.txt", prose(7, 30000));
  CompressOptions options;
  options.level = 1;
  options.threads = 1;
  options.directory = (w.dir() / "in").string();
  test_support::CollectingEvents events;
  const std::string archive = (w.dir() / "a.tlv").string();
  ASSERT_EQ(compress_archive(archive, {"1.txt", "2.txt"}, options, events), Status{}) << events.problems;
  // The damage below is placed by position, so it hits 2.txt only if that file is stored last.
  ASSERT_EQ(stored_names(archive), (std::vector<std::string>{"1.txt", "2.txt"}));
  std::string bytes = read_file(archive);
  // With 3000 bytes of text against 30000, the first file should end well before two thirds of the
  // archive. XOR with 0x55 always changes the byte.
  bytes[bytes.size() * 2 / 3] ^= 0x55;  // inside the second file's coded bytes
  write_file(archive, bytes);

  File to(std::tmpfile(), std::fclose);
  ExtractOptions extract;
  extract.to_stream = to.get();
  test_support::CollectingEvents restored;
  EXPECT_FALSE(extract_archive(archive, extract, restored).ok());
  // Exact equality checks both sides: the first file arrived whole, and not even the undamaged
  // beginning of the second went out before the damage was found.
  EXPECT_EQ(contents(to.get()), first);
}

}  // namespace
}  // namespace tolvu

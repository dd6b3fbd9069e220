// The one place a stored file's decoded bytes end up, whatever the layout:
// restored, compared with what is there, written to a part, or only
// decoded. What it leaves on disk and what it reports decide whether a
// damaged archive can leave a wrong file behind.
#include "archive/read/file_restore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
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
using Mode = FileRestore::Mode;

// Below -1 because -1 is itself an expected value: a row gives it for the byte of whichever side
// ended first, so it could not also mean that nothing is expected.
constexpr int kMissing = -2;  // first_difference and the bytes are not looked at

// Rows fill this by position, so the order of the fields is part of the table. The members with
// defaults come last so that a row can stop early: one that ends after on_disk expects verified to
// be false and leaves the difference unchecked.
struct Case {
  const char* what;
  Mode mode;
  const char* name;
  // nullopt means no file is there beforehand, which differs from an empty string, an existing
  // file of no bytes.
  std::optional<std::string> existing;  // a file already under the name
  std::string decoded;                  // the bytes put
  // Given apart from decoded so that the two can disagree: the short rows put "he" or nothing
  // against a size of 5.
  int64_t size;                         // the size stored in the header
  Decoded end;
  // The verdict is handed in, not worked out from the bytes. That is how a row can put "hello"
  // over an identical "hello" and still expect damaged.
  FileCheck check;
  // Expected.
  FileOutcome outcome;
  // Compared whole, so an unexpected extra code fails the row too. The overrun row expects
  // incomplete with no code, while short data gives the same outcome with file_data_short.
  std::vector<ErrorCode> codes;
  std::optional<std::string> on_disk;  // under the name afterwards; none: nothing there
  bool verified = false;               // the decoded bytes matched their checksum, kept or not
  // Counted from 0. "hxllx" on disk against a stored "hello" gives 1, 'x' and 'e'; "hel" against
  // "hello" gives 3, -1 and 'l', as the existing file has no byte there.
  int64_t first_difference = kMissing;
  int existing_byte = kMissing;
  int stored_byte = kMissing;
};

const FileCheck kUnchecked{};
// The first two flags are that a checksum was there and that it matched; the pointer is to the
// trailer entry whose attributes the file gets, none here.
const FileCheck kMatches{true, true, nullptr};
const FileCheck kMismatch{true, false, nullptr};
const Decoded kComplete{};
// at is how many bytes came out before the data ended, so a row that puts "he" passes 2.
Decoded short_at(int64_t at) { return {DecodeEnd::short_data, at}; }

TEST(FileRestore, EndsEachFileAsItsModeAndItsBytesSay) {
  using enum FileOutcome;
  const Case cases[] = {
      {"new file, in a new directory",
       Mode::restore,
       "sub/f",
       std::nullopt,
       "hello",
       5,
       kComplete,
       kMatches,
       extracted,
       {},
       "hello",
       true},
      {"new file, no checksum",
       Mode::restore,
       "f",
       std::nullopt,
       "hello",
       5,
       kComplete,
       kUnchecked,
       extracted,
       {},
       "hello",
       false},
      {"new empty file", Mode::restore, "f", std::nullopt, "", 0, kComplete, kMatches, extracted, {}, "", true},
      {"existing identical",
       Mode::restore,
       "f",
       "hello",
       "hello",
       5,
       kComplete,
       kMatches,
       identical,
       {},
       "hello",
       true},
      {"existing differs",
       Mode::restore,
       "f",
       "hxllx",
       "hello",
       5,
       kComplete,
       kMatches,
       differs,
       {},
       "hxllx",
       true,
       1,
       'x',
       'e'},
      {"existing longer", Mode::restore, "f", "hello!", "hello", 5, kComplete, kMatches, longer, {}, "hello!", true},
      {"existing shorter",
       Mode::restore,
       "f",
       "hel",
       "hello",
       5,
       kComplete,
       kMatches,
       differs,
       {},
       "hel",
       true,
       3,
       -1,
       'l'},
      {"short stored data",
       Mode::restore,
       "f",
       std::nullopt,
       "he",
       5,
       short_at(2),
       kMatches,
       incomplete,
       {ErrorCode::file_data_short},
       std::nullopt},
      {"short stored data, nothing decoded",
       Mode::restore,
       "f",
       std::nullopt,
       "",
       5,
       short_at(0),
       kMatches,
       incomplete,
       {ErrorCode::file_data_short},
       std::nullopt},
      {"short stored data against an existing file",
       Mode::restore,
       "f",
       "hello",
       "he",
       5,
       short_at(2),
       kMatches,
       differs,
       {ErrorCode::file_data_short},
       "hello",
       false,
       2,
       'l',
       -1},
      {"checksum mismatch",
       Mode::restore,
       "f",
       std::nullopt,
       "hello",
       5,
       kComplete,
       kMismatch,
       damaged,
       {ErrorCode::file_damaged},
       std::nullopt},
      {"checksum mismatch against an existing file",
       Mode::restore,
       "f",
       "hello",
       "hello",
       5,
       kComplete,
       kMismatch,
       damaged,
       {ErrorCode::file_damaged},
       "hello"},
      {"overrun",
       Mode::restore,
       "f",
       std::nullopt,
       "hello",
       5,
       {DecodeEnd::overrun, 5},
       kMatches,
       incomplete,
       {},
       std::nullopt},
      {"unsafe name",
       Mode::restore,
       "../escaped",
       std::nullopt,
       "hello",
       5,
       kComplete,
       kMatches,
       skipped,
       {ErrorCode::unsafe_path},
       std::nullopt,
       true},
      {"absolute name",
       Mode::restore,
       "/escaped-by-a-test",
       std::nullopt,
       "hello",
       5,
       kComplete,
       kMatches,
       skipped,
       {ErrorCode::unsafe_path},
       std::nullopt,
       true},
      {"decode", Mode::decode, "f", std::nullopt, "hello", 5, kComplete, kMatches, tested, {}, std::nullopt, true},
      {"decode, checksum mismatch",
       Mode::decode,
       "f",
       std::nullopt,
       "hello",
       5,
       kComplete,
       kMismatch,
       damaged,
       {ErrorCode::file_damaged},
       std::nullopt},
      {"decode, short stored data",
       Mode::decode,
       "f",
       std::nullopt,
       "he",
       5,
       short_at(2),
       kMatches,
       incomplete,
       {ErrorCode::file_data_short},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDirectory box("tolvu-restore");
    // One level below the box, so that "../escaped" would land inside the box, where the scan at
    // the end of the loop finds it, and is removed with it.
    const fs::path dir = box.dir() / "out";
    fs::create_directory(dir);
    // For an absolute name, operator/ drops dir and yields the name itself, so the existence check
    // below looks at the real root, which the scan of the box does not reach.
    const fs::path target = dir / c.name;
    if (c.existing) write_file(target, *c.existing);

    test_support::CollectingEvents events;
    FileRestore restore(c.mode, true, dir.string(), c.name, c.size);
    restore.begin(events);
    // The cast keeps each value within 0 to 255 where char is signed.
    for (const char b : c.decoded) restore.put(static_cast<unsigned char>(b));
    const FileResult result = restore.finish(c.end, c.check, events);

    EXPECT_EQ(events.started, std::vector<std::string>{c.name});
    // An assertion that stops the test, since files[0] is read next. Skipped and damaged files
    // must be reported once as well.
    ASSERT_EQ(events.files.size(), 1u);
    EXPECT_EQ(events.files[0].name, c.name);
    EXPECT_EQ(events.files[0].result.outcome, result.outcome);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.verified, c.verified);
    EXPECT_EQ(events.codes, c.codes);
    if (c.first_difference != kMissing) {
      EXPECT_EQ(result.first_difference, c.first_difference);
      EXPECT_EQ(result.existing_byte, c.existing_byte);
      EXPECT_EQ(result.stored_byte, c.stored_byte);
    }
    if (c.on_disk) {
      EXPECT_EQ(read_file(target), *c.on_disk);
    } else {
      EXPECT_FALSE(fs::exists(target));
    }
    // True for a file this restore made and kept. With "hello" already there and identical,
    // on_disk is set but so is existing, so it must be false: taking back must not delete a file
    // that was there before.
    EXPECT_EQ(restore.left_written(), c.on_disk.has_value() && !c.existing.has_value());
    // Nothing besides the file (and the directories of its name) was made.
    for (const auto& entry : fs::recursive_directory_iterator(box.dir())) {
      // Directories are passed over because "sub/f" needs out/sub made. The paths compare as plain
      // text, which works because both start from box.dir().
      if (!entry.is_directory()) {
        EXPECT_EQ(entry.path(), target);
      }
    }
  }
}

TEST(FileRestore, GivesARestoredFileItsAttributesAndCanTakeItBack) {
  test_support::TempDirectory box("tolvu-restore");
  // check holds a pointer to this entry, so it has to live until finish has returned.
  TrailerEntry stored;
  stored.mode = 0640;
  stored.mtime_seconds = 1000000000;
  stored.mtime_nanoseconds = 250;
  FileCheck check{true, true, &stored};
  test_support::CollectingEvents events;
  FileRestore restore(Mode::restore, true, box.dir().string(), "f", 2);
  restore.begin(events);
  restore.put('o');
  restore.put('k');
  EXPECT_TRUE(restore.finish(kComplete, check, events).verified);
  const fs::path path = box.dir() / "f";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions with the
  // set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 250);
  // A later overrun shows the file wrong after all.
  ASSERT_TRUE(restore.left_written());
  // Called after finish, once the file already stands under its name; it must both delete the file
  // and clear left_written.
  restore.remove_written();
  EXPECT_FALSE(restore.left_written());
  EXPECT_FALSE(fs::exists(path));
}

// A stored name that is a directory, or a link leading out of the
// directory, is neither read nor written.
TEST(FileRestore, SkipsWhatIsNoRegularFileInside) {
  test_support::TempDirectory box("tolvu-restore");
  const fs::path dir = box.dir() / "out";
  fs::create_directories(dir / "a directory");
  // As long as the "lost" put below but different in every byte, so writing through the link would
  // change it and comparing through it would give differs instead of skipped.
  write_file(box.dir() / "outside", "keep");
  fs::create_symlink(box.dir() / "outside", dir / "a link");
  // Here the last part of the name is harmless and a directory on the way leads out: "up/new"
  // resolves to new in the box, beside out.
  fs::create_directory_symlink(box.dir(), dir / "up");
  struct Row {
    const char* name;
    ErrorCode code;
  };
  for (const Row& row : {Row{"a directory", ErrorCode::output_not_regular}, Row{"a link", ErrorCode::unsafe_path},
                         Row{"up/new", ErrorCode::unsafe_path}}) {
    SCOPED_TRACE(row.name);
    test_support::CollectingEvents events;
    FileRestore restore(Mode::restore, true, dir.string(), row.name, 4);
    restore.begin(events);
    // The bytes are put even though the file will be refused; put has to accept them, and the
    // outcome comes from finish.
    for (const char b : std::string("lost")) restore.put(static_cast<unsigned char>(b));
    EXPECT_EQ(restore.finish(kComplete, kMatches, events).outcome, FileOutcome::skipped);
    EXPECT_EQ(events.codes, std::vector<ErrorCode>{row.code});
    EXPECT_FALSE(restore.left_written());
  }
  EXPECT_EQ(read_file(box.dir() / "outside"), "keep");
  EXPECT_FALSE(fs::exists(box.dir() / "new"));
  EXPECT_TRUE(fs::is_directory(dir / "a directory"));
}

// A piece of a file cut across segments goes to the stream it is given,
// never under its name; a file no one asked for is decoded and not heard of.
TEST(FileRestore, WritesAPieceToItsPartAndKeepsQuietWhenNotReporting) {
  test_support::TempDirectory box("tolvu-restore");
  std::FILE* part = std::tmpfile();
  ASSERT_NE(part, nullptr);
  test_support::CollectingEvents events;
  {
    // The inner scope ends the restore before its stream is read back. The stream remains the
    // test's own, closed below.
    FileRestore piece(Mode::part, true, box.dir().string(), "f", 3, part);
    piece.begin(events);
    for (const char b : std::string("abc")) piece.put(static_cast<unsigned char>(b));
    EXPECT_EQ(piece.finish(kComplete, kMatches, events).outcome, FileOutcome::extracted);
  }
  // Goes back to the start, and also meets the C rule that a stream be repositioned between
  // writing and reading.
  std::rewind(part);
  // Larger than the piece and zeroed: asking for 8 bytes and getting 3 shows that nothing extra
  // was written, and the zeros left over end the string.
  char back[8] = {};
  EXPECT_EQ(std::fread(back, 1, sizeof back, part), 3u);
  EXPECT_EQ(std::string(back), "abc");
  std::fclose(part);
  EXPECT_FALSE(fs::exists(box.dir() / "f"));
  EXPECT_EQ(events.started, std::vector<std::string>{"f"});
  EXPECT_TRUE(events.codes.empty());

  test_support::CollectingEvents quiet;
  // The false turns reporting off. The mode is still restore, yet no file may be made.
  FileRestore unselected(Mode::restore, false, box.dir().string(), "g", 3);
  unselected.begin(quiet);
  for (const char b : std::string("abc")) unselected.put(static_cast<unsigned char>(b));
  // In a reporting restore this mismatch gives damaged and file_damaged, as in the table above.
  // Here the outcome is tested and no event is sent.
  EXPECT_EQ(unselected.finish(kComplete, kMismatch, quiet).outcome, FileOutcome::tested);
  EXPECT_TRUE(quiet.started.empty());
  EXPECT_TRUE(quiet.files.empty());
  EXPECT_TRUE(quiet.codes.empty());
  EXPECT_FALSE(fs::exists(box.dir() / "g"));
}

}  // namespace
}  // namespace tolvu

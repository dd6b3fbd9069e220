// The header and per-file loop, run through the real binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive/write/segment_plan.h"
#include "support/archive_bytes.h"
#include "support/e2e.h"

namespace tolvu::testing {
namespace {

namespace fs = std::filesystem;

// Callers pass the file lines with their own CRLFs; the 0x1A that ends a header is added here. The
// leading std::string matters: adding a char to the bare literal would move a pointer instead of
// appending the level.
std::string header(char level, const std::string& lines) {
  return std::string("tolvu -") + level + "\r\n" + lines + "\x1a";
}

TEST(DriverArchive, NotAnArchiveIsLeftUntouched) {
  Sandbox box;
  box.write("notes", "hello world\n");
  const auto run = box.tolvu("notes");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "notes: not a tolvu file\n");
  EXPECT_EQ(box.read("notes"), "hello world\n");
}

TEST(DriverArchive, MissingEndOfHeaderIsIncomplete) {
  Sandbox box;
  // The one file line is whole, but no 0x1A follows, so even "abc", whose size and name could be
  // read, must not be created.
  box.write("a.tlv", "tolvu -0\r\n3\tabc\r\n");
  const auto run = box.tolvu("a.tlv");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "a.tlv: truncated in its header; nothing extracted\n");
  EXPECT_FALSE(fs::exists(box.path("abc")));
}

TEST(DriverArchive, EmptyFileListFromInputLeavesNoArchive) {
  for (char level : {'0', '4'}) {
    Sandbox box;
    // The second argument is standard input. Its single blank line names no file, so the run must
    // fail without leaving an archive.
    const auto run = box.tolvu(std::string("-") + level + " e.tlv", "\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_FALSE(fs::exists(box.path("e.tlv")));
  }
}

TEST(DriverArchive, NamesFromStandardInput) {
  Sandbox box;
  box.write("one", "first file");
  box.write("two words", "second file");
  // A CR before the line feed is dropped, empty lines are passed over, and the space inside "two
  // words" stays part of the name.
  const auto run = box.tolvu("-0 n.tlv", "one\r\n\ntwo words\n\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // At level 0 each file's bytes follow one zero byte, in header order. The sizes 10 and 11 count
  // only the file's own bytes.
  EXPECT_EQ(test_support::without_trailer(box.read("n.tlv")), header('0', "10\tone\r\n11\ttwo words\r\n") +
                                                                  std::string(1, '\0') + "first file" +
                                                                  std::string(1, '\0') + "second file");
}

TEST(DriverArchive, StoredBytesOfASmallFile) {
  Sandbox box;
  box.write("abc.c", "abc");
  const auto run = box.tolvu("-0 a.tlv abc.c");
  ASSERT_EQ(run.exit_code, 0);
  // The explicit length 4 keeps the leading zero byte; built from the literal alone, the string
  // would end there and be empty. The "-> 4" checked next counts that byte plus "abc".
  EXPECT_EQ(test_support::without_trailer(box.read("a.tlv")), header('0', "3\tabc.c\r\n") + std::string("\0abc", 4));
  EXPECT_NE(run.out.find("3\tabc.c: -> 4\n"), std::string::npos) << run.out;
  // The header takes 20 bytes: 10 for "tolvu -0" and its CRLF, 9 for the file line, 1 for 0x1A.
  // With the 4 data bytes that makes 24, and 24 + 91 = 115.
  EXPECT_NE(run.out.find("3 -> 115"), std::string::npos) << run.out;  // 24 bytes and a trailer of 91
}

TEST(DriverArchive, MissingInputIsLeftOut) {
  Sandbox box;
  box.write("here", "present");
  const auto run = box.tolvu("-0 a.tlv gone here");
  ASSERT_EQ(run.exit_code, 1);  // what was asked for is not all stored
  // rfind with position 0 matches only at the very start, so the message must begin with the
  // missing name.
  EXPECT_EQ(run.err.rfind("gone: ", 0), 0u) << run.err;
  EXPECT_EQ(test_support::without_trailer(box.read("a.tlv")),
            header('0', "7\there\r\n") + std::string(1, '\0') + "present");
}

// Named twice, or named and reached by a walk, a file is one file.
TEST(DriverArchive, SameNameTwiceIsStoredOnce) {
  Sandbox box;
  box.write("f", "xy");
  box.write("d/g", "zw");
  // Five arguments give two entries, in the order first met: "./f" counts as "f", and walking "d"
  // finds only the "d/g" already named.
  ASSERT_EQ(box.tolvu("-0 a.tlv f f ./f d/g d").exit_code, 0);
  EXPECT_EQ(test_support::without_trailer(box.read("a.tlv")),
            header('0', "2\tf\r\n2\td/g\r\n") + std::string("\0xy\0zw", 6));
}

// A name longer than a header line holds makes the archive catalogued;
// the one-stream form asked for leaves it out.
TEST(DriverArchive, OverlongNameIsLeftOut) {
  Sandbox box;
  // Each component has 200 characters, within the 255 that common file systems allow, so the file
  // can be created and only the whole path is too long for a header line.
  const std::string part(200, 'n');
  const std::string long_name = part + "/" + part + "/" + part;  // 602 characters
  box.write("ok", "1");
  box.write(long_name, "2");
  const auto kept = box.tolvu("-0 k.tlv ok " + long_name);
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_EQ(box.read("k.tlv").rfind("tolvu catalog -0\r\n", 0), 0u);
  const auto run = box.tolvu("-0 --single-stream a.tlv ok " + long_name);
  ASSERT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("name too long"), std::string::npos);
  // The literal is split because "\01" would be read as a single octal escape. Two bytes are
  // meant: the zero byte and the character 1.
  EXPECT_EQ(test_support::without_trailer(box.read("a.tlv")), header('0', "1\tok\r\n") + std::string("\0"
                                                                                                     "1",
                                                                                                     2));
}

// Extraction and comparison of a stored "hello".
class DriverExtract : public ::testing::TestWithParam<char> {
 protected:
  // The input stays in the sandbox after archiving, so a later run on a.tlv compares with it. A
  // test that wants extraction must remove it first.
  void SetUp() override {
    box.write("h.txt.c", "hello");
    std::string level = std::string("-") + GetParam();
    ASSERT_EQ(box.tolvu(level + " a.tlv h.txt.c").exit_code, 0);
  }
  Sandbox box;
};

TEST_P(DriverExtract, ComparesExistingFiles) {
  // In the differences, the numbers are byte values at a zero-based offset. "hell" ends at offset
  // 4, where the file side shows -1 and the archive has 111, the letter o; "jello" has 106 against
  // 104 at offset 0.
  struct {
    std::string content;
    std::string verdict;     // on standard output
    std::string difference;  // on standard error
  } cases[] = {{"hello", "identical\n", ""},
               {"hello!", "differs\n", "h.txt.c: file is longer\n"},
               {"hell", "differs\n", "h.txt.c: differ at 4: file=-1 archive=111\n"},
               {"jello", "differs\n", "h.txt.c: differ at 0: file=106 archive=104\n"}};
  for (const auto& c : cases) {
    box.write("h.txt.c", c.content);
    const auto run = box.tolvu("a.tlv");
    EXPECT_EQ(run.exit_code, c.difference.empty() ? 0 : 1);
    EXPECT_NE(run.out.find("5\th.txt.c: " + c.verdict), std::string::npos) << run.out;
    EXPECT_EQ(run.err, c.difference);
    // Whatever the verdict, comparing must leave the existing file as it was.
    EXPECT_EQ(box.read("h.txt.c"), c.content);
  }
}

TEST_P(DriverExtract, HeaderWithBareLineFeedsReadsTheSame) {
  fs::remove(box.path("h.txt.c"));
  // An archive of the format without trailers, as another writer may
  // make it: the trailer would (rightly) find such an edited header damaged.
  std::string archive = test_support::without_trailer(box.read("a.tlv"));
  std::string edited;
  // Only the part before 0x1A loses its CRs. The rest is copied unchanged, terminator included,
  // because a byte 13 in the coded data is data and dropping it would corrupt the stream.
  for (char c : archive.substr(0, archive.find('\x1a'))) {
    if (c != '\r') edited += c;
  }
  edited += archive.substr(archive.find('\x1a'));
  box.write("lf.tlv", edited);
  ASSERT_EQ(box.tolvu("lf.tlv").exit_code, 0);
  EXPECT_EQ(box.read("h.txt.c"), "hello");
}

INSTANTIATE_TEST_SUITE_P(Levels, DriverExtract, ::testing::Values('0', '3'));

TEST(DriverExtractSafety, UnsafeNamesAreSkipped) {
  Sandbox box;
  // Running one level down keeps "../escape" inside the sandbox, where the test can look for it.
  fs::create_directory(box.path("inner"));
  const std::string names[] = {"../escape", "/tmp/tolvu-absolute-escape", "a/../../b", ""};
  std::string lines, data;
  for (const auto& name : names) {
    lines += "2\t" + name + "\r\n";
    // A skipped file still has its data in the stream. The reader must pass over each of these
    // three-byte pieces to find the right bytes for safe/deep/ok.
    data += std::string("\0zz", 3);
  }
  lines += "2\tsafe/deep/ok\r\n";
  data += std::string("\0ok", 3);
  box.write("inner/u.tlv", header('0', lines) + data);
  const auto run = box.shell("cd inner && ../tolvu u.tlv");
  EXPECT_EQ(run.exit_code, 1);  // not everything was restored
  for (const auto& name : names) EXPECT_NE(run.err.find(name + ": unsafe path, skipped\n"), std::string::npos) << name;
  EXPECT_FALSE(fs::exists(box.path("escape")));
  // This path lies outside the sandbox, so a file left there by anything else would also fail the
  // check.
  EXPECT_FALSE(fs::exists("/tmp/tolvu-absolute-escape"));
  EXPECT_EQ(box.read("inner/safe/deep/ok"), "ok");
}

TEST(DriverExtractSafety, NoWritingThroughLinksOutside) {
  Sandbox box;
  fs::create_directories(box.path("work"));
  fs::create_directories(box.path("outside"));
  fs::create_directory_symlink("../outside", box.path("work/link"));
  // The link's target does not exist. Opening the link for writing would create it outside the
  // work directory, so a check that only looks for existing files would miss this case.
  fs::create_symlink("../outside/target", box.path("work/dangling"));
  box.write("work/l.tlv", header('0', "2\tlink/file\r\n2\tdangling\r\n") + std::string("\0ab\0cd", 6));
  const auto run = box.shell("cd work && ../tolvu l.tlv");
  EXPECT_NE(run.err.find("link/file: unsafe path, skipped"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("dangling: unsafe path, skipped"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(box.path("outside/file")));
  EXPECT_FALSE(fs::exists(box.path("outside/target")));
}

TEST(DriverExtractSafety, ShortStoredDataIsAFailure) {
  Sandbox box;
  // The header promises 5 bytes, but after the zero byte only "ab" follows.
  box.write("t.tlv", header('0', "5\tcut\r\n") + std::string("\0ab", 3));
  const auto run = box.tolvu("t.tlv");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out.find("extracted"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("t.tlv: truncated; cut and the files after it are incomplete"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(box.path("cut")));  // nothing that is not the stored file is left
  // Comparing against the same archive never reports "identical".
  box.write("cut", "ab");
  const auto compare = box.tolvu("t.tlv");
  EXPECT_EQ(compare.exit_code, 1);
  EXPECT_EQ(compare.out.find("identical"), std::string::npos) << compare.out;
  EXPECT_EQ(box.read("cut"), "ab");
}

TEST(DriverWriteErrors, ArchiveWriteFailureIsFatal) {
  Sandbox box;
  box.write("big", std::string(200000, 'q'));
  // An ignored signal stays ignored across exec, so passing the limit makes the write fail with an
  // error instead of killing the program. 64 blocks are 32 or 64 KB, depending on the shell, well
  // below the 200000 bytes stored.
  const auto run = box.shell("trap '' XFSZ; ulimit -f 64; ./tolvu -0 a.tlv big");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("a.tlv: "), std::string::npos) << run.err;
}

TEST(DriverWriteErrors, ExtractWriteFailureEndsWithError) {
  Sandbox box;
  box.write("big", std::string(200000, 'q'));
  box.write("small", "tiny");
  // The archive is made before any limit applies, and "big" comes first, so "small" is restored
  // only if the run carries on after the failure.
  ASSERT_EQ(box.tolvu("-0 a.tlv big small").exit_code, 0);
  fs::create_directory(box.path("x"));
  const auto run = box.shell("cd x && trap '' XFSZ; ulimit -f 64; ../tolvu ../a.tlv");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("big: "), std::string::npos) << run.err;
  EXPECT_EQ(box.read("x/small"), "tiny");  // the rest is still extracted
}

TEST(DriverArchive, AllThreadsMeansTheProcessorsItMayRunOn) {
  Sandbox box;
  // Besides finding taskset, this tries processors 0 and 1, since a machine or container may not
  // allow both.
  if (box.shell("command -v taskset && taskset -c 0-1 true").exit_code != 0) GTEST_SKIP() << "no taskset";
  // Three files large enough for a segment each, sharing no bytes: on
  // two processors, two.
  const size_t size = static_cast<size_t>(min_segment_bytes(0));
  // The seed carries on from file to file, so the three contents differ; resetting it inside the
  // loop would make them identical. The top byte is taken because the low bits of such a generator
  // repeat after short periods.
  uint32_t seed = 1;
  for (const char* name : {"a", "b", "c"}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>(seed >> 24);
    }
    box.write(name, bytes);
  }
  const auto run = box.shell("taskset -c 0-1 ./tolvu -0 -T0 a.tlv a b c");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("a.tlv: 2 segments on 2 threads\n"), std::string::npos) << run.out;
}

// Without -T, 32 MB of input or more is coded in parallel; less is the
// single stream, and -T1 always is.
TEST(DriverArchive, LargeInputsAreCodedInParallelUnlessAskedOtherwise) {
  Sandbox box;
  uint32_t seed = 7;
  for (const char* name : {"a", "b", "c"}) {
    // Three files of 11 MiB make 33 MiB, above the threshold, while two make 22 MiB, below it.
    // Changing the size must keep both true.
    std::string bytes(size_t{11} << 20, '\0');
    for (char& c : bytes) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>(seed >> 24);
    }
    box.write(name, bytes);
  }
  // The archive field also holds the input names, so the check below cuts it at the first space to
  // get the file to read.
  const struct {
    const char* arguments;
    const char* archive;
    const char* first_line;
  } rows[] = {
      {"-0", "big.tlv a b c", "tolvu catalog -0"},
      {"-0 -T1", "one.tlv a b c", "tolvu -0"},
      {"-0", "small.tlv a b", "tolvu -0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.archive);
    const auto run = box.shell(std::string("./tolvu ") + row.arguments + " " + row.archive);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string archive(row.archive);
    EXPECT_EQ(box.read(archive.substr(0, archive.find(' '))).rfind(std::string(row.first_line) + "\r\n", 0), 0u);
  }
}

TEST(DriverArchive, LevelComesFromTheArchive) {
  Sandbox box;
  box.write("data.c", std::string(5000, 'a') + "tail");
  ASSERT_EQ(box.tolvu("-2 a.tlv data.c").exit_code, 0);
  fs::create_directory(box.path("x"));
  // The archive was made at -2. The -9 given here must neither start a new archive nor affect
  // decoding.
  const auto run = box.shell("cd x && ../tolvu -9 ../a.tlv");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(box.read("x/data.c"), box.read("data.c"));
}

TEST(DriverArchive, FilesInDirectoriesAndWithSpacesRoundTrip) {
  Sandbox box;
  // The length keeps the leading zero byte, and the high bytes show that contents are not treated
  // as text.
  box.write("src/a b.bin", std::string("\0\1\2\xff\xfe", 5));
  box.write("empty", "");
  box.write("docs/deep/t.dat", "text text text\n");
  for (const char* level : {"-0", "-1"}) {
    const std::string archive = std::string("r") + level + ".tlv";
    ASSERT_EQ(box.tolvu(std::string(level) + " " + archive + " 'src/a b.bin' empty docs/deep/t.dat").exit_code, 0);
    // Each level extracts into its own directory; in a shared one the second run would find the
    // first run's files and compare instead of writing.
    const std::string x = std::string("x") + level;
    fs::create_directory(box.path(x));
    const auto run = box.shell("cd " + x + " && ../tolvu ../" + archive);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(box.read(x + "/src/a b.bin"), box.read("src/a b.bin"));
    EXPECT_EQ(box.read(x + "/empty"), "");
    // A file of size 0 has no bytes to write, yet it must still be created.
    EXPECT_TRUE(fs::exists(box.path(x + "/empty")));
    EXPECT_EQ(box.read(x + "/docs/deep/t.dat"), "text text text\n");
  }
}

}  // namespace
}  // namespace tolvu::testing

// A run spread over processes, through the real binary: plan, each segment
// coded by a process of its own (in any order, some twice), join; and
// extraction one segment at a time with the pieces put together last.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/pseudo_random.h"

namespace tolvu::testing {
namespace {

namespace fs = std::filesystem;

// Builds small input trees in sandboxes, runs the tolvu commands on them and checks exit codes,
// error texts and the bytes that come back. The generators below make the file contents, inputs()
// groups them into sets and populate() writes one set into a sandbox. The processes hand over
// their work only through files there: the plan, the seg.K files, the archive and the pieces under
// out/.tolvu-pieces. So each test keeps the order plan, code, join for packing, and decode every
// segment, then join the pieces, for unpacking.
std::string fixture(const std::string& name) {
  return read_file(fs::path(TOLVU_SOURCE_DIR) / "tests" / "fixtures" / name);
}

std::string lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i * 7 % 1000) + " of the list\n";
  return text;
}

// Text of its own vocabulary, so that files are not taken for relatives.
std::string words(uint32_t seed, size_t size) {
  static const char* const kSyllables[] = {"ka", "lo", "mi", "ne", "su", "ta", "vo", "ri", "pe", "du", "go", "ha"};
  std::string text;
  // Whole words are added until the size is reached, so the text may run up to 9 bytes past it
  // (four syllables and a full stop with its newline are 10 bytes).
  while (text.size() < size) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same text on every run. Seed 1
    // becomes 1103527590: bits 16 and 17 make the length 3, the syllable indexes are 1, 9 and 10,
    // and the top four bits are not zero, so the first word is "lodugo" and a space.
    seed = seed * 1103515245u + 12345u;
    const int length = 1 + static_cast<int>((seed >> 16) % 4);
    for (int i = 0; i < length; ++i) text += kSyllables[((seed >> (4 + i * 4)) + seed / 7919) % 12];
    // Only a zero in the top four bits ends a line, one value in sixteen.
    text += (seed >> 28) == 0 ? ".\n" : " ";
  }
  return text;
}

std::string noise(uint32_t seed, size_t size) { return test_support::pseudo_random_bytes(seed, size); }

struct Input {
  const char* what;
  // Path below the sandbox, then contents. The paths start with in/, so after extraction with -C
  // out the same name is found under out/, and the bytes kept here are what the result is compared
  // with.
  std::vector<std::pair<std::string, std::string>> files;
};

// The order matters: other tests take set 0 for its plain text files and set 2 for its shared data
// by index.
std::vector<Input> inputs() {
  // Made once and used in three files, so that they share the same 200000 bytes. The lines after
  // them in the third are also the first 2000 of list.txt.
  const std::string random = noise(7, 200000);
  return {
      {"text files",
       {{"in/a.txt", words(1, 30000)},
        {"in/b.txt", words(2, 20000)},
        {"in/c.txt", words(3, 25000)},
        {"in/d.txt", words(4, 10000)}}},
      {"deflate streams (stored forms)",
       {{"in/members.zip", fixture("stored_form/members-6.zip")},
        {"in/text.gz", fixture("stored_form/text-6.gz")},
        {"in/note.txt", lines(1, 400)}}},
      {"copies and shared runs across segments",
       {{"in/random.bin", random},
        {"in/same.bin", random},
        {"in/list.txt", lines(1, 4000)},
        {"in/random-and-more.bin", random + lines(1, 2000)}}},
  };
}

void populate(const Sandbox& box, const Input& input) {
  for (const auto& [name, bytes] : input.files) box.write(name, bytes);
}

// The plan and the threaded run must agree in level (-1) and number of segments (3), or the two
// archives could not be compared byte for byte.
TEST(SpreadRun, SegmentsCodedApartJoinToTheArchiveOfThreads) {
  for (const Input& input : inputs()) {
    SCOPED_TRACE(input.what);
    Sandbox box;
    populate(box, input);
    ASSERT_EQ(box.tolvu("-1 -T3 -q threads.tlv in").exit_code, 0);
    const auto planned = box.tolvu("--plan=3 -1 plan in");
    ASSERT_EQ(planned.exit_code, 0) << planned.err;
    const auto listed = box.tolvu("--list-segments threads.tlv");
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    // Every segment in a process of its own, out of order, one twice (a
    // job run again replaces what it wrote).
    for (const char* k : {"2", "0", "1", "0"}) {
      const auto coded = box.tolvu(std::string("-q --code-segment=") + k + " plan seg." + k);
      ASSERT_EQ(coded.exit_code, 0) << coded.err;
    }
    // The segments are given out of order on purpose: the join has to place them by what they
    // contain, not by their position in the command.
    const auto joined = box.tolvu("--join plan joined.tlv seg.1 seg.2 seg.0");
    ASSERT_EQ(joined.exit_code, 0) << joined.err;
    EXPECT_EQ(box.read("joined.tlv"), box.read("threads.tlv"));
    // One machine per segment, restoring into one tree.
    for (const char* k : {"1", "0", "2"}) {
      const auto decoded = box.tolvu(std::string("-q -C out --decode-segment=") + k + " joined.tlv");
      ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
    }
    const auto put_together = box.tolvu("-q -C out --join-pieces joined.tlv");
    ASSERT_EQ(put_together.exit_code, 0) << put_together.err;
    for (const auto& [name, bytes] : input.files) EXPECT_EQ(box.read("out/" + name), bytes) << name;
    // A join that succeeds removes the pieces directory.
    EXPECT_FALSE(fs::exists(box.path("out/.tolvu-pieces")));
  }
}

// What must be refused, naming what is wrong, with nothing written.
TEST(SpreadRun, ChangedFilesAndWrongSegmentsAreRefusedByName) {
  struct Row {
    const char* what;
    const char* before;  // shell commands after plan and seg.0 to seg.2 are made
    const char* command;
    // Only a part of the error output, so other text around it does not matter.
    const char* err;
    // The output the command would have made, which must not exist afterwards.
    const char* absent;
  };
  // The damaged trailer row changes a byte 40 before the last 54 and leaves those 54 as they were:
  // with a seg.1 of 1054 bytes, t is cut to 1000, X lands at offset 960 and the 54 bytes are put
  // back. The row with the same size and time saves the time in t and restores it after the write,
  // so only the contents differ; words() never makes a capital X.
  const Row rows[] = {
      {"a file grown since the plan", "echo more >> in/a.txt", "--code-segment=0 plan s",
       "in/a.txt: changed since it was planned", "s"},
      {"a file touched since the plan", "touch -d '2001-01-01' in/a.txt", "--code-segment=0 plan s",
       "in/a.txt: changed since it was planned (modified since)", "s"},
      {"the same size and time, other bytes",
       "touch -r in/a.txt t && printf X | dd of=in/a.txt bs=1 seek=10 conv=notrunc 2>/dev/null && touch -r t in/a.txt",
       "--code-segment=0 plan s", "in/a.txt: changed since it was planned (its bytes are not the planned ones)", "s"},
      {"a segment the plan does not have", "", "--code-segment=3 plan s", "no segment 3", "s"},
      {"a damaged plan", "printf X | dd of=plan bs=1 seek=40 conv=notrunc 2>/dev/null", "--code-segment=0 plan s",
       "plan: checksum mismatch; nothing written", "s"},
      {"no plan at all", "", "--code-segment=0 seg.0 s", "seg.0: not a tolvu plan", "s"},
      {"a segment missing", "", "--join plan a.tlv seg.0 seg.2", "segment 1 of the plan: no coded segment given",
       "a.tlv"},
      {"a segment twice", "", "--join plan a.tlv seg.0 seg.1 seg.2 seg.1", "seg.1: segment 1 again (seg.1 has it)",
       "a.tlv"},
      {"a segment of another plan",
       "./tolvu -q --plan=3 -1 other in/a.txt in/c.txt && ./tolvu -q --code-segment=1 other o.1",
       "--join plan a.tlv seg.0 o.1 seg.2", "o.1: coded for another plan", "a.tlv"},
      {"a damaged coded stream", "printf X | dd of=seg.2 bs=1 seek=5 conv=notrunc 2>/dev/null",
       "--join plan a.tlv seg.0 seg.1 seg.2", "seg.2: damaged (its coded stream fails its check)", "a.tlv"},
      {"a cut segment", "truncate -s -10 seg.1", "--join plan a.tlv seg.0 seg.1 seg.2", "seg.1: not a coded segment",
       "a.tlv"},
      {"a damaged trailer",
       "cp seg.1 t && truncate -s -54 t && printf X | dd of=t bs=1 seek=$(($(stat -c %s t) - 40)) conv=notrunc "
       "2>/dev/null && tail -c 54 seg.1 >> t && mv t seg.1",
       "--join plan a.tlv seg.0 seg.1 seg.2", "seg.1: damaged (its trailer fails its check)", "a.tlv"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new sandbox for each row, because the shell commands damage the plan, the inputs or the
    // segments.
    Sandbox box;
    // The rows name in/a.txt and in/c.txt, which this set has.
    const Input input = inputs()[0];
    populate(box, input);
    ASSERT_EQ(box.tolvu("-q --plan=3 -0 plan in").exit_code, 0);
    for (const char* k : {"0", "1", "2"}) {
      ASSERT_EQ(box.tolvu(std::string("-q --code-segment=") + k + " plan seg." + k).exit_code, 0);
    }
    if (*row.before) {
      ASSERT_EQ(box.shell(row.before).exit_code, 0);
    }
    const auto run = box.tolvu(row.command);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(box.path(row.absent)));
    // A refused command must not leave a temporary file beside its output either.
    for (const auto& entry : fs::directory_iterator(box.dir())) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
  }
}

// Pieces from many machines meet in one directory: a missing or damaged
// one is said, the file it belongs to is not restored, and the pieces stay.
TEST(SpreadRun, JoiningPiecesChecksEachPiece) {
  Sandbox box;
  // This set has copies and runs shared between segments, so decoding them one by one leaves
  // pieces to join; the check that the list is not empty guards that.
  const Input input = inputs()[2];
  populate(box, input);
  ASSERT_EQ(box.tolvu("-q -1 -T3 a.tlv in").exit_code, 0);
  for (const char* k : {"0", "1", "2"}) {
    ASSERT_EQ(box.tolvu(std::string("-q -C out --decode-segment=") + k + " a.tlv").exit_code, 0);
  }
  std::vector<fs::path> pieces;
  // The directory is read in no particular order, so pieces[0] may be any piece and the messages
  // below must hold for whichever it is.
  for (const auto& entry : fs::directory_iterator(box.path("out/.tolvu-pieces"))) pieces.push_back(entry.path());
  ASSERT_FALSE(pieces.empty());
  const std::string kept = read_file(pieces[0]);
  // Replaces the middle byte and keeps the length, so the size alone cannot give the damage away:
  // of 11 bytes, 5 stay before the X and 5 after it.
  test_support::write_file(pieces[0], kept.substr(0, kept.size() / 2) + "X" + kept.substr(kept.size() / 2 + 1));
  const auto damaged = box.tolvu("-q -C out --join-pieces a.tlv");
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_NE(damaged.err.find("is damaged (checksum mismatch)"), std::string::npos) << damaged.err;
  EXPECT_TRUE(fs::exists(pieces[0]));
  fs::remove(pieces[0]);
  const auto missing = box.tolvu("-q -C out --join-pieces a.tlv");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("is missing (decode its segment with --decode-segment)"), std::string::npos)
      << missing.err;
  // With the original bytes back the same command must succeed, which it can only do if the two
  // failed joins kept the other pieces.
  test_support::write_file(pieces[0], kept);
  const auto whole = box.tolvu("-q -C out --join-pieces a.tlv");
  EXPECT_EQ(whole.exit_code, 0) << whole.err;
  for (const auto& [name, bytes] : input.files) EXPECT_EQ(box.read("out/" + name), bytes) << name;
}

TEST(SpreadRun, CommandLinesThatMakeNoSense) {
  const struct {
    const char* command;
    const char* err;
  } rows[] = {
      {"--plan=0 plan a", "bad number of segments '0'"},
      {"--plan=3 plan", "--plan needs the files to plan"},
      {"--plan=3 -T2 plan a", "-T has no place there"},
      {"--code-segment=x plan s", "bad segment number 'x'"},
      {"--code-segment=1 plan", "--code-segment=K takes the plan and the segment file"},
      {"--join plan a.tlv", "--join takes the plan, the archive to write and the segments"},
      {"--join -5 plan a.tlv s", "a level, -T, --exclude"},
      {"--decode-segment=1 a.tlv x", "--decode-segment takes only the archive"},
      {"--join --plan=2 p a", "--join and --plan are steps of their own"},
      {"-l --list-segments a.tlv", "goes with neither -t nor -l"},
  };
  // No plan, input or archive is written here, so the complaint about the arguments has to come
  // before one about a missing file.
  Sandbox box;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    const auto run = box.tolvu(row.command);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tolvu::testing

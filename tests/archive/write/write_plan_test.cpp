// The plan as a file, read back as written and refused when damaged or
// hostile; segments coded from it and joined give the archive of -T, also
// with files cut into pieces across segments, and extraction one segment at
// a time gives the same files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/content/content_hash.h"
#include "archive/read/archive_reader.h"
#include "archive/write/archive_writer.h"
#include "archive/write/segment_join.h"
#include "archive/write/write_plan.h"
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
using Files = std::vector<std::pair<std::string, std::string>>;

// Builds the same pseudo-random words for the same seed. The seed steps through a linear
// congruential generator whose unsigned product wraps at 32 bits; bits 16 to 18 pick one of the
// eight words, and a full stop with a line break follows when the top three bits are zero. Whole
// words are appended, so the result can run up to 8 bytes past size, and size 0 gives an empty
// string.
std::string text(uint32_t seed, size_t size) {
  static const char* const kWords[] = {"plan", "segment", "join", "piece", "stream", "index", "trailer", "file"};
  std::string out;
  while (out.size() < size) {
    seed = seed * 1103515245u + 12345u;
    out += kWords[(seed >> 16) % 8];
    out += (seed >> 29) == 0 ? ".\n" : " ";
  }
  return out;
}

std::string noise(uint32_t seed, size_t size) { return test_support::pseudo_random_bytes(seed, size); }

std::string fixture(const std::string& name) {
  return read_file(fs::path(TOLVU_SOURCE_DIR) / "tests" / "fixtures" / name);
}

// Holds the inputs under in/ and whatever a test makes beside it. plan() and threads_archive()
// share the same names, options and limits, without which comparing the joined archive with the
// threaded one byte for byte would mean nothing.
class Workspace : public test_support::TempDirectory {
 public:
  explicit Workspace(const Files& files) : TempDirectory("tolvu-plan") {
    for (const auto& [name, bytes] : files) {
      write_file(dir() / "in" / name, bytes);
      names.push_back(name);
    }
    options.level = 1;
    // Also handed to write_plan_file as the number of segments wanted; the tests below count on
    // exactly three.
    options.threads = 3;
    options.directory = path("in");
    options.recompress = true;
    // Pieces small enough that a file of these sizes is cut across segments.
    limits.min_piece = 4096;
  }
  std::string path(const std::string& name) const { return (dir() / name).string(); }

  // Returns the bytes of the plan file. The file is closed before it is read back, since bytes
  // still in the stdio buffer would be missing otherwise.
  std::vector<uint8_t> plan() {
    std::FILE* file = std::fopen(path("plan").c_str(), "w+b");
    test_support::CollectingEvents events;
    bool written = false;
    EXPECT_TRUE(write_plan_file(file, "plan", names, options, options.threads, events, written, limits).ok())
        << events.problems;
    EXPECT_TRUE(written);
    std::fclose(file);
    const std::string bytes = read_file(path("plan"));
    return {bytes.begin(), bytes.end()};
  }

  // The reference for the join test: the same files compressed in one run on options.threads
  // threads.
  std::string threads_archive() {
    std::FILE* file = std::fopen(path("threads.tlv").c_str(), "w+b");
    test_support::CollectingEvents events;
    EXPECT_TRUE(compress_archive_with_limits(file, "threads.tlv", names, options, events, limits).ok());
    std::fclose(file);
    return read_file(path("threads.tlv"));
  }

  std::vector<std::string> names;
  CompressOptions options;
  PlanLimits limits;
};

// Copies, shared runs, a stored form and files larger than a piece.
Files kinds_of_files() {
  // Used three times below: again.bin is an exact copy of random.bin, and more.bin starts with the
  // same 30000 bytes before its own text, which gives the plan both a copy and a share to record.
  const std::string random = noise(3, 30000);
  return {{"a.txt", text(1, 150000)},
          {"b.txt", text(2, 9000)},
          {"random.bin", random},
          {"again.bin", random},
          {"more.bin", random + text(4, 5000)},
          {"members.zip", fixture("stored_form/members-6.zip")},
          {"empty", ""}};
}

TEST(WritePlan, ReadBackAsWritten) {
  Workspace w(kinds_of_files());
  const std::vector<uint8_t> bytes = w.plan();
  WritePlan plan;
  std::string why;
  ASSERT_EQ(parse_plan(bytes, plan, why), PlanStatus::ok) << why;
  // Parsing must lose nothing: writing the parsed plan again has to give the very same bytes.
  EXPECT_EQ(serialize_plan(plan), bytes);
  EXPECT_EQ(plan.segments.size(), 3u);
  EXPECT_FALSE(plan.copies.empty());
  EXPECT_FALSE(plan.shares.empty());
  EXPECT_EQ(plan.forms().size(), 1u);
  // Every piece has the checksum a segment coded later is held to.
  for (const auto& segment : plan.segments) {
    for (const PlannedPiece& piece : segment) EXPECT_TRUE(piece.checksum.has_value());
  }
  // A file counts as cut when at least two segments hold a piece of it. any_of adds at most 1 for
  // a segment, so two pieces in the same segment do not count as a cut.
  bool cut = false;
  for (const PlannedFile& file : plan.files) {
    size_t segments_holding = 0;
    for (const auto& segment : plan.segments) {
      const size_t f = static_cast<size_t>(&file - plan.files.data());
      segments_holding += std::any_of(segment.begin(), segment.end(),
                                      [&](const PlannedPiece& p) { return p.piece.file == f; });
    }
    cut = cut || segments_holding > 1;
  }
  EXPECT_TRUE(cut) << "no file cut across segments";
}

// Outside input: every cut, and every byte changed with the checksum made
// to fit again (so that the checks behind it are reached), is refused or
// read as a plan that fits its own rules; nothing crashes.
TEST(WritePlan, DamagedOrHostilePlansAreRefused) {
  // Inputs are kept small because the loops below parse the plan again for each length and up to
  // six times for each byte.
  Workspace w({{"a.txt", text(1, 20000)}, {"b.bin", noise(2, 9000)}, {"c.bin", noise(2, 9000)}});
  const std::vector<uint8_t> bytes = w.plan();
  WritePlan plan;
  std::string why;
  // Starts at length 0, so the empty plan is refused too.
  for (size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_NE(parse_plan(std::span(bytes).first(length), plan, why), PlanStatus::ok) << length;
  }
  // Stops short of the last 8 bytes, which hold the checksum. Writing at + 8 on the left avoids an
  // unsigned subtraction that would wrap for a very short plan.
  for (size_t at = 0; at + 8 < bytes.size(); ++at) {
    for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::vector<uint8_t> changed = bytes;
      changed[at] ^= flip;
      // The stored checksum still belongs to the unchanged bytes, so this must fail whatever the
      // byte meant.
      EXPECT_NE(parse_plan(changed, plan, why), PlanStatus::ok) << at;
      ContentHash hash;
      // The checksum covers all bytes but its own 8 and is stored lowest byte first: byte i takes
      // bits 8 * i and up.
      hash.update(changed.data(), changed.size() - 8);
      const uint64_t checksum = hash.digest();
      for (int i = 0; i < 8; ++i)
        changed[changed.size() - 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(checksum >> (8 * i));
      // A changed plan may still be a valid one. Then it must serialize to the same bytes, so that
      // no plan is accepted in a form the writer would not produce.
      if (parse_plan(changed, plan, why) == PlanStatus::ok) {
        EXPECT_EQ(serialize_plan(plan), changed) << at;
      }
    }
  }
}

TEST(WritePlan, SegmentsCodedApartJoinToTheArchiveOfThreads) {
  const Files files = kinds_of_files();
  Workspace w(files);
  const std::vector<uint8_t> bytes = w.plan();
  WritePlan plan;
  std::string why;
  ASSERT_EQ(parse_plan(bytes, plan, why), PlanStatus::ok) << why;
  // The segment numbers in the loops below are written out as 0, 1 and 2.
  ASSERT_EQ(plan.segments.size(), 3u);
  // Each segment coded by a process of its own, out of order, one twice
  // (a job run again), as job runners do.
  std::string first_of_1;
  for (const size_t k : {2, 0, 1, 1}) {
    const std::string name = w.path("seg." + std::to_string(k));
    // The child gets the parsed plan and its bytes as a copy of the parent's memory.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::FILE* out = std::fopen(name.c_str(), "w+b");
      test_support::CollectingEvents events;
      const bool ok = out && code_planned_segment(plan, plan_identity(bytes), k, out, name, events).ok();
      // _exit skips destructors and the rest of the test run, which belong to the parent. It does
      // not flush stdio either, so fclose has to come first, and its result also reports a late
      // write error.
      _exit(ok && std::fclose(out) == 0 ? 0 : 1);
    }
    // Waiting before the next fork keeps the two runs for segment 1 from writing the same file at
    // once.
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "segment " << k;
    // An empty first_of_1 marks the first run of segment 1; the second run must repeat its bytes
    // exactly.
    if (k == 1 && first_of_1.empty()) {
      first_of_1 = read_file(name);
    } else if (k == 1) {
      EXPECT_EQ(read_file(name), first_of_1);
    }
  }
  std::vector<SegmentFile> segments;
  // Neither the order of the plan nor the order of coding, so the join cannot lean on the position
  // in this list.
  for (const size_t k : {1, 2, 0}) {
    const std::string name = w.path("seg." + std::to_string(k));
    segments.push_back({std::fopen(name.c_str(), "rb"), name});
  }
  std::FILE* archive = std::fopen(w.path("joined.tlv").c_str(), "w+b");
  test_support::CollectingEvents events;
  uint64_t end = 0;
  EXPECT_TRUE(join_segments(plan, plan_identity(bytes), segments, archive, "joined.tlv", events, end, catalog_layout()))
      << events.problems;
  std::fclose(archive);
  for (const SegmentFile& segment : segments) std::fclose(segment.file);
  const std::string joined = read_file(w.path("joined.tlv"));
  EXPECT_EQ(end, joined.size());
  EXPECT_EQ(joined, w.threads_archive());

  ExtractOptions options;
  options.directory = w.path("out");
  // Each segment is extracted on its own into the same directory. The joined step must come after
  // all of them, as it puts files cut across segments together from the pieces they left.
  for (size_t k = 0; k < plan.segments.size(); ++k) {
    test_support::CollectingEvents decoded;
    EXPECT_TRUE(extract_archive_part(w.path("joined.tlv"), options, {SegmentScope::Part::one_segment, k}, decoded).ok())
        << decoded.problems;
  }
  test_support::CollectingEvents put_together;
  EXPECT_TRUE(extract_archive_part(w.path("joined.tlv"), options, {SegmentScope::Part::joined, 0}, put_together).ok())
      << put_together.problems;
  EXPECT_FALSE(put_together.files.empty());
  for (const auto& [name, content] : files) EXPECT_EQ(read_file(w.dir() / "out" / name), content) << name;
  // The directory for pieces is only for the time between the steps and must be gone after the
  // last.
  EXPECT_FALSE(fs::exists(w.dir() / "out" / kPiecesDirectory));
}

}  // namespace
}  // namespace tolvu

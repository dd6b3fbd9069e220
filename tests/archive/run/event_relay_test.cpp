// Segments report from threads of their own and finish in any order; the
// caller must still hear every file in storing order, each event once, as
// from a single stream.
#include "archive/run/event_relay.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/status.h"

namespace tolvu {
namespace {

// Writes every event down as one line, in the order it arrives.
class Transcript final : public ArchiveEvents {
 public:
  void file_started(int64_t size, std::string_view name) override {
    lines.push_back("started " + std::string(name) + " " + std::to_string(size));
  }
  void note(std::string_view text) override { lines.push_back("note " + std::string(text)); }
  void file_finished(std::string_view name, const FileResult& result) override {
    lines.push_back("finished " + std::string(name) + " " + std::to_string(result.packed_bytes));
  }
  void problem(const Problem& problem) override {
    lines.push_back("problem " + std::string(error_name(problem.code)) + " " + problem.details.subject);
  }
  void progress(int64_t bytes) override { lines.push_back("progress " + std::to_string(bytes)); }
  void info(std::string_view text) override { lines.push_back("info " + std::string(text)); }
  void finished(const RunSummary&) override {}

  std::vector<std::string> lines;
};

FileResult packed(int64_t bytes) {
  FileResult result;
  result.packed_bytes = bytes;
  return result;
}

struct PieceAt {
  size_t segment, entry;
  int64_t size;
};
struct StoredPiece {
  std::string name;
  std::vector<PieceAt> pieces;
};

// The caller's side, as the archive reader and writer run it: each file in
// storing order, its pieces one after another, a file in pieces finished
// once with the sum of their packed sizes, an unreached one marked so.
void relay_in_storing_order(EventRelay& relay, std::vector<SegmentEvents*> segments,
                            const std::vector<StoredPiece>& files, Transcript& out) {
  for (const StoredPiece& file : files) {
    int64_t total = 0;
    for (const PieceAt& at : file.pieces) total += at.size;
    bool started = false;
    bool reached = true;
    int64_t offset = 0;
    int64_t merged = 0;
    for (const PieceAt& at : file.pieces) {
      SegmentEvents& segment = *segments[at.segment];
      relay.pass_entry(segment, at.entry, total, file.name, offset, started, out,
                       [&](const std::string& name, const FileResult& result) {
                         if (file.pieces.size() == 1) {
                           out.file_finished(name, result);
                         } else {
                           merged += result.packed_bytes;
                         }
                       });
      if (relay.unreached(segment, at.entry)) reached = false;
      offset += at.size;
    }
    if (!reached) out.lines.push_back("unreached " + file.name);
    if (file.pieces.size() > 1 && started && reached) out.file_finished(file.name, packed(merged));
  }
}

// Segment 2 finishes first, then 1, then 0, while the caller already waits
// for segment 0. b is cut across segments 0 and 1; segment 2 stops inside
// d and never reaches e.
TEST(EventRelay, PassesSegmentsFinishedOutOfOrderInStoringOrder) {
  EventRelay relay;
  SegmentEvents first(relay, {true, true}), second(relay, {true, true}), third(relay, {true, true});
  std::vector<size_t> hooked;  // written on segment 0's thread only
  first.on_finish([&](size_t entry, FileResult& result) {
    hooked.push_back(entry);
    result.packed_bytes += 1000;
  });
  const std::vector<StoredPiece> files = {
      {"a", {{0, 0, 40}}}, {"b", {{0, 1, 16}, {1, 0, 8}}}, {"c", {{1, 1, 5}}}, {"d", {{2, 0, 9}}}, {"e", {{2, 1, 3}}}};

  Transcript out;
  std::thread caller([&] { relay_in_storing_order(relay, {&first, &second, &third}, files, out); });
  std::thread segment2([&] {
    third.file_started(9, "d");
    third.note("in d");
    third.problem(make_problem(ErrorCode::truncated, "x.tlv", 0, 0, 0, "d"));
    third.close();
  });
  std::thread segment1([&] {
    segment2.join();
    second.file_started(8, "b");
    second.progress(5);
    second.note("tail of b");
    second.file_finished("b", packed(3));
    second.file_started(5, "c");
    second.file_finished("c", packed(2));
    // Said after c finished, still about c: it belongs to c.
    second.problem(make_problem(ErrorCode::file_damaged, "c"));
    second.close();
  });
  std::thread segment0([&] {
    segment1.join();
    first.file_started(40, "a");
    first.info("a line");
    first.note("in a");
    first.file_finished("a", packed(7));
    first.problem(make_problem(ErrorCode::file_damaged, "a"));
    first.file_started(16, "b");
    first.progress(16);
    first.file_finished("b", packed(4));
    first.close();
  });
  segment0.join();
  caller.join();

  const std::vector<std::string> expected = {
      "started a 40",
      "info a line",
      "note in a",
      "finished a 1007",
      "problem file_damaged a",
      "started b 24",
      "progress 16",
      "progress 21",
      "note tail of b",
      "finished b 1007",
      "started c 5",
      "finished c 2",
      "problem file_damaged c",
      "started d 9",
      "note in d",
      "problem truncated x.tlv",
      "unreached e",
  };
  EXPECT_EQ(out.lines, expected);
  EXPECT_EQ(hooked, (std::vector<size_t>{0, 1}));
}

// Progress not yet passed on is replaced by the latest count; progress
// already taken stays as it was.
TEST(EventRelay, KeepsOnlyTheLatestProgressNotYetTaken) {
  EventRelay relay;
  SegmentEvents segment(relay, {true});
  std::thread coder([&] {
    segment.file_started(100, "f");
    segment.progress(10);
    segment.progress(20);
    segment.progress(30);
  });
  coder.join();
  std::vector<RelayedEvent> taken;
  size_t from = 0;
  EXPECT_FALSE(relay.take(segment, 0, from, taken));
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].kind, RelayedEvent::Kind::started);
  EXPECT_EQ(taken[1].kind, RelayedEvent::Kind::progress);
  EXPECT_EQ(taken[1].number, 30);

  std::thread more([&] {
    segment.progress(40);
    segment.note("n");
    segment.progress(50);
    segment.progress(60);
    segment.close();
  });
  more.join();
  taken.clear();
  EXPECT_TRUE(relay.take(segment, 0, from, taken));
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].number, 40);
  EXPECT_EQ(taken[1].kind, RelayedEvent::Kind::note);
  EXPECT_EQ(taken[2].number, 60);
  EXPECT_EQ(from, 5u);
}

// Entries that no one hears of (files not selected) start nothing; what
// their decoding says goes with the entry reporting before them, and the
// next reporting entry is found past them.
TEST(EventRelay, SkipsEntriesThatDoNotReport) {
  EventRelay relay;
  SegmentEvents segment(relay, {true, false, false, true});
  const std::vector<StoredPiece> files = {
      {"a", {{0, 0, 1}}}, {"b", {{0, 1, 1}}}, {"c", {{0, 2, 1}}}, {"d", {{0, 3, 1}}}};
  Transcript out;
  std::thread caller([&] { relay_in_storing_order(relay, {&segment}, files, out); });
  std::thread coder([&] {
    segment.file_started(1, "a");
    segment.file_finished("a", packed(1));
    segment.note("while b and c decode");
    segment.file_started(1, "d");
    segment.file_finished("d", packed(1));
    segment.close();
  });
  coder.join();
  caller.join();
  const std::vector<std::string> expected = {"started a 1", "finished a 1", "note while b and c decode", "started d 1",
                                             "finished d 1"};
  EXPECT_EQ(out.lines, expected);
}

// A segment that stopped before its first file (a write failed at once)
// leaves every entry unreached; the caller does not wait for it.
TEST(EventRelay, ASegmentClosedBeforeItsFirstEntryReachesNone) {
  EventRelay relay;
  SegmentEvents segment(relay, {true, true});
  std::thread coder([&] { segment.close(); });
  coder.join();
  EXPECT_TRUE(relay.unreached(segment, 0));
  EXPECT_TRUE(relay.unreached(segment, 1));
  std::vector<RelayedEvent> taken;
  size_t from = 0;
  EXPECT_TRUE(relay.take(segment, 1, from, taken));
  EXPECT_TRUE(taken.empty());
}

// The run's count covers every segment, whichever file is being passed
// on: a later segment's bytes count while an earlier one's file is still
// being coded, a count past a file's size (a text file's transformed
// bytes) counts the size, and the run ends at its total.
TEST(EventRelay, CountsTheRunOverEverySegment) {
  EventRelay relay;
  SegmentEvents first(relay, {true, true});
  SegmentEvents second(relay, {true});
  relay.begin({0, 700, 2, 2});
  RunProgress run;
  ASSERT_TRUE(relay.run_progress_moved(run));
  EXPECT_EQ(run.bytes, 0);
  EXPECT_EQ(run.total, 700);
  EXPECT_EQ(run.threads, 2);
  EXPECT_EQ(run.segments, 2);
  EXPECT_FALSE(relay.run_progress_moved(run));

  std::thread coders([&] {
    second.file_started(300, "c");
    second.progress(200);
    second.file_finished("c", packed(1));
    second.close();
    first.file_started(100, "a");
    first.progress(50);
  });
  coders.join();
  std::vector<RelayedEvent> taken;
  size_t from = 0;
  EXPECT_FALSE(relay.take(first, 0, from, taken));
  ASSERT_TRUE(relay.run_progress_moved(run));
  EXPECT_EQ(run.bytes, 350);

  std::thread rest([&] {
    first.progress(180);  // more than the file: it counts as the file
    first.file_finished("a", packed(1));
    first.file_started(300, "b");
    first.file_finished("b", packed(1));
    first.close();
  });
  rest.join();
  EXPECT_TRUE(relay.take(first, 0, from, taken));
  ASSERT_TRUE(relay.run_progress_moved(run));
  EXPECT_EQ(run.bytes, 700);

  // What the caller hears through pass_entry: the count as it moved.
  class Counts final : public ArchiveEvents {
   public:
    void file_started(int64_t, std::string_view) override {}
    void note(std::string_view) override {}
    void file_finished(std::string_view, const FileResult&) override {}
    void problem(const Problem&) override {}
    void progress(int64_t) override {}
    void run_progress(const RunProgress& progress) override { bytes.push_back(progress.bytes); }
    void finished(const RunSummary&) override {}
    std::vector<int64_t> bytes;
  };
  EventRelay passing;
  SegmentEvents only(passing, {true});
  passing.begin({0, 10, 1, 0});
  only.file_started(10, "x");
  only.progress(4);
  only.file_finished("x", packed(1));
  only.close();
  Counts counts;
  bool started = false;
  passing.pass_entry(only, 0, 10, "x", 0, started, counts, [](const std::string&, const FileResult&) {});
  EXPECT_EQ(counts.bytes, (std::vector<int64_t>{10}));
}

// The count is of coded input, entry by entry: an entry nobody hears of
// (one a selection decodes before its file) counts whole once the next
// begins, one said to begin twice counts once, and a stored form's
// inflated data counts as its entry's size, larger than its file.
TEST(EventRelay, CountsEveryEntryDecodedOnceAndWhole) {
  EventRelay relay;
  SegmentEvents segment(relay, {false, true, false, true});
  relay.begin({0, 100 + 300 + 60 + 50, 1, 1});
  RunProgress run;
  std::vector<int64_t> counts;
  const auto moved = [&] {
    if (relay.run_progress_moved(run)) counts.push_back(run.bytes);
  };
  moved();
  segment.entry_begun(0, 100);
  segment.progress(40);
  moved();
  segment.entry_begun(1, 300);  // the form of a file of 90 bytes
  segment.file_started(300, "form");
  segment.progress(200);
  moved();
  segment.file_finished("form", packed(1));
  moved();
  segment.entry_begun(2, 60);
  segment.progress(30);
  moved();
  segment.entry_begun(3, 50);
  segment.file_started(50, "text");
  segment.progress(500);  // transformed bytes, more than the entry
  moved();
  segment.file_finished("text", packed(1));
  segment.close();
  moved();
  EXPECT_EQ(counts, (std::vector<int64_t>{0, 40, 300, 400, 430, 510}));
  EXPECT_EQ(run.bytes, run.total);
}

}  // namespace
}  // namespace tolvu

// Segmented archives through the library: files dealt out to segments
// coded at once, extracted in parallel, reported in storing order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "archive/format/segment_index.h"
#include "archive/write/archive_writer.h"
#include "platform/clock.h"
#include "support/archive_bytes.h"
#include "support/collecting_events.h"
#include "support/files.h"
#include "support/status.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;
using Files = std::vector<std::pair<std::string, std::string>>;

// The path is built from TOLVU_SOURCE_DIR, a macro the build must define, so the fixtures are
// found whatever directory the tests run in. The name is relative to tests/fixtures, for example
// "jpeg/color64.jpg".
std::string fixture(const std::string& name) {
  return read_file(fs::path(TOLVU_SOURCE_DIR) / "tests" / "fixtures" / name);
}

// Whole sentences are added until size is reached, so the text may run past size by part of a
// sentence. The seed sets the step between the numbers: seed 3 counts 0, 3, 6 and so on modulo 97.
// The first sentence has number 0 whatever the seed, so texts of different seeds begin alike.
std::string prose(int seed, size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "The quick brown fox number " + std::to_string((i * seed) % 97) + " jumps over the lazy dog.\n";
  }
  return text;
}

// After the two starting bytes come units of eight bytes, in which just the second byte changes
// with i and seed. A size of 6000 gives 2 + 750 * 8 = 6002 bytes. The length 6 given to
// std::string is needed: the literal begins with zero bytes, and without it the string would be
// empty.
std::string exe(int seed, size_t size) {
  std::string code = "MZ";
  for (int i = 0; code.size() < size; ++i) {
    code += static_cast<char>(0xE8);
    code += static_cast<char>((i * 7 + seed) & 0xFF);
    code += std::string("\x00\x00\x00\x90\x55\x8b", 6);
  }
  return code;
}

// A linear congruential generator on uint32_t, whose overflow wraps by definition, so a seed gives
// the same bytes on any platform. Taking the bits from 16 up avoids the weak low bits of such a
// generator. The bytes are 0 to 6, and the length is exactly size, unlike prose and exe. Tests
// call it again with the same seed to get equal contents.
std::string noise(uint32_t seed, size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes += static_cast<char>((seed >> 16) % 7);
  }
  return bytes;
}

// x86, text for the word transform, images, a JPEG, data and an empty file.
Files kinds_of_files() {
  // Pairs of a name relative to the input directory and its bytes. The order here is the order the
  // names are handed to the compressor, which may differ from the storing order; a test that needs
  // the latter takes it from a listing.
  return {{"doc/prose.txt", prose(3, 9000)},
          {"doc/more.txt", prose(5, 4000)},
          {"bin/tool.exe", exe(1, 6000)},
          {"bin/other.exe", exe(2, 3000)},
          {"img/rose.bmp", fixture("images/rose-48x32.bmp")},
          {"img/rose.pgm", fixture("images/rose-64x48.pgm")},
          {"img/rose.jpg", fixture("jpeg/color64.jpg")},
          {"data.bin", noise(9, 5000)},
          {"empty", ""}};
}

std::vector<std::string> names_of(const Files& files) {
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.first);
  return names;
}

// Tests construct this themselves, rather than as a googletest fixture, so a loop that declares
// one in its body gets a fresh object for each row. By convention inputs lie under in, archives at
// the top, and extracted files under out or a numbered variant of it.
class Workspace : public test_support::TempDirectory {
 public:
  Workspace() : TempDirectory("tolvu-segments") {}
  std::string path(const std::string& name) const { return (dir() / name).string(); }
  // Names may hold slashes, and nothing here makes in/ or its subdirectories first: write_file is
  // relied on for the parent directories. Files put earlier stay where they are.
  void put(const std::string& where, const Files& files) const {
    for (const auto& [name, bytes] : files) write_file(dir() / where / name, bytes);
  }
};

struct Compressed {
  Status status;
  std::string bytes;
  test_support::CollectingEvents events;
};

// Compresses files (already in w/in) with the limits of a plan: the public
// entry point when pieces are left at their size, else the writer itself.
// These tests read and damage the header lines, trailers and index of the
// segmented form before catalogs (the catalogued form has tests of its own),
// so that is the form written unless asked otherwise.
Compressed compress(const Workspace& w, const Files& files, int level, int threads, const std::string& archive,
                    int64_t min_piece = 0, bool indexed = true) {
  Compressed out;
  CompressOptions options;
  options.level = level;
  options.threads = threads;
  options.indexed = indexed;
  options.directory = w.path("in");
  // Zero stands for the library's own plan limits. Another value reaches the writer through
  // PlanLimits, which lets files of a few thousand bytes be cut as large ones would be.
  if (min_piece == 0) {
    out.status = compress_archive(w.path(archive), names_of(files), options, out.events);
  } else {
    PlanLimits limits;
    limits.min_piece = min_piece;
    std::FILE* file = std::fopen(w.path(archive).c_str(), "wb");
    out.status = compress_archive_with_limits(file, archive, names_of(files), options, out.events, limits);
    // The stream has to be closed before the archive is read back below, since bytes still in its
    // buffer would be missing from the file.
    std::fclose(file);
  }
  out.bytes = read_file(w.path(archive));
  return out;
}

// An existing directory is kept with its contents, so a second call with the same into meets the
// files the first one wrote. Tests that want fresh extraction pass another name; the test of cut
// files repeats the name to see the files compared.
Status extract(const Workspace& w, const std::string& archive, const std::string& into,
               test_support::CollectingEvents& events, int threads = 0) {
  ExtractOptions options;
  options.directory = w.path(into);
  options.threads = threads;
  fs::create_directories(options.directory);
  return extract_archive(w.path(archive), options, events);
}

// This checks the named files and nothing else: an extra file in the directory goes unnoticed.
// Tests of selections therefore check separately that unselected files are absent.
void expect_restored(const Workspace& w, const std::string& into, const Files& files) {
  for (const auto& [name, bytes] : files) EXPECT_EQ(read_file(w.dir() / into / name), bytes) << name;
}

// What -l says of an archive in the workspace.
std::vector<ArchiveEntry> listing_of(const Workspace& w, const std::string& archive) {
  std::vector<ArchiveEntry> listed;
  int level = 0;
  test_support::CollectingEvents events;
  // EXPECT is used because googletest's ASSERT macros need a function that returns void. After a
  // failure the caller goes on with whatever entries were filled in.
  EXPECT_EQ(list_archive(w.path(archive), listed, level, events), Status{}) << events.problems;
  return listed;
}

// The index at the end of an archive's bytes.
SegmentIndex index_of(const std::string& archive) {
  SegmentIndex index = test_support::index_of(archive);
  // The failure is recorded without stopping the test, as a function with a return value cannot
  // use ASSERT. Callers that go on to index into the segments assert their number first where they
  // depend on it.
  if (index.segments.empty()) ADD_FAILURE() << "no index";
  return index;
}

TEST(SegmentedArchive, RoundTripsAtEachLevelAndNumberOfThreads) {
  const Files files = kinds_of_files();
  struct Row {
    int level;
    int threads;
  };
  // The thread counts run from one, which gives the single stream, to 40, far more than the nine
  // files, so there cannot be a file for each thread. The last two rows take higher levels with
  // few threads.
  const Row rows[] = {{1, 1}, {1, 2}, {1, 3}, {1, 8}, {1, 40}, {4, 3}, {5, 2}};
  for (const bool indexed : {true, false})
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << "level " << row.level << ", threads " << row.threads << ", indexed "
                                      << indexed);
      Workspace w;
      w.put("in", files);
      const Compressed c = compress(w, files, row.level, row.threads, "a.tlv", 0, indexed);
      ASSERT_EQ(c.status, Status{}) << c.events.problems;
      EXPECT_EQ(c.events.files.size(), files.size());
      // rfind with position 0 tests for a prefix. The expected first line depends on the threads
      // first: one thread gives the single stream in both passes of the outer loop. With three
      // threads it is "tolvu segments -" when indexed and "tolvu catalog -" when not.
      EXPECT_EQ(c.bytes.rfind(row.threads == 1 ? "tolvu -" : indexed ? "tolvu segments -" : "tolvu catalog -", 0), 0u);
      test_support::CollectingEvents events;
      ASSERT_EQ(extract(w, "a.tlv", "out", events), Status{}) << events.problems;
      expect_restored(w, "out", files);
      EXPECT_EQ(events.summary.files, static_cast<int64_t>(files.size()));
      for (const auto& finished : events.files) EXPECT_EQ(finished.result.outcome, FileOutcome::extracted);
    }
}

// Segments are coded at once, but the caller must hear of files as if they were done one after
// another. The listing supplies the reference order, and both started and finished events of the
// writer are compared with it.
TEST(SegmentedArchive, ReportsFilesInStoringOrderAndLists) {
  const Files files = kinds_of_files();
  Workspace w;
  w.put("in", files);
  const Compressed c = compress(w, files, 1, 8, "a.tlv");
  ASSERT_EQ(c.status, Status{}) << c.events.problems;
  std::vector<ArchiveEntry> listed;
  int level = 0;
  test_support::CollectingEvents listing;
  ASSERT_EQ(list_archive(w.path("a.tlv"), listed, level, listing), Status{});
  EXPECT_EQ(level, 1);
  ASSERT_EQ(listed.size(), files.size());
  std::vector<std::string> header_order;
  for (const ArchiveEntry& entry : listed) {
    header_order.push_back(entry.name);
    EXPECT_TRUE(entry.has_details) << entry.name;
    // Text lines a pager shows.
    EXPECT_NE(c.bytes.find(std::to_string(entry.size) + "\t" + entry.name + "\r\n"), std::string::npos);
  }
  EXPECT_EQ(c.events.started, header_order);
  std::vector<std::string> finished;
  for (const auto& f : c.events.files) finished.push_back(f.name);
  EXPECT_EQ(finished, header_order);
  // With a single segment the order would hold by itself, so the comparison above means something
  // just when there are several.
  EXPECT_GT(c.events.summary.segments, 1);

  // Three threads read what eight were asked to write: the order of the events must come from the
  // archive and not from the number of threads on either side.
  test_support::CollectingEvents events;
  ASSERT_EQ(extract(w, "a.tlv", "out", events, 3), Status{}) << events.problems;
  EXPECT_EQ(events.started, header_order);
}

TEST(SegmentedArchive, AReaderOfOneStreamRefusesIt) {
  const Files files = {{"a.txt", prose(1, 3000)}, {"b.txt", prose(2, 3000)}};
  Workspace w;
  w.put("in", files);
  const Compressed c = compress(w, files, 1, 2, "a.tlv");
  ASSERT_EQ(c.status, Status{});
  // Every reader of one-stream archives checks its first line so.
  EXPECT_NE(c.bytes.compare(0, 7, "tolvu -"), 0);
}

// Neither the timing of the threads nor the archive's name may leak into the bytes. The second
// pair adds cutting at 2000 bytes, so the places where files are cut and the segments they go to
// must be repeatable too.
TEST(SegmentedArchive, TheSameFilesAndThreadsGiveTheSameBytes) {
  const Files files = kinds_of_files();
  Workspace w;
  w.put("in", files);
  const Compressed first = compress(w, files, 2, 3, "a.tlv");
  const Compressed second = compress(w, files, 2, 3, "b.tlv");
  ASSERT_EQ(first.status, Status{});
  EXPECT_EQ(first.bytes, second.bytes);
  const Compressed cut_first = compress(w, files, 1, 4, "c.tlv", 2000);
  const Compressed cut_second = compress(w, files, 1, 4, "d.tlv", 2000);
  EXPECT_EQ(cut_first.bytes, cut_second.bytes);
}

TEST(SegmentedArchive, FilesCutIntoPiecesRoundTrip) {
  // With pieces of 2000 bytes or more, the larger files are cut; each piece
  // is detected and filtered on its own.
  const Files files = {
      {"big.txt", prose(7, 30000)}, {"big.exe", exe(3, 25000)}, {"small.bin", noise(4, 900)}, {"empty", ""}};
  for (int level : {0, 1, 4}) {
    SCOPED_TRACE(level);
    Workspace w;
    w.put("in", files);
    const Compressed c = compress(w, files, level, 6, "a.tlv", 2000);
    ASSERT_EQ(c.status, Status{}) << c.events.problems;
    // A file cut into several pieces is still reported once, so the number of results is the
    // number of files and not of pieces.
    ASSERT_EQ(c.events.files.size(), files.size());
    const SegmentIndex index = index_of(c.bytes);
    size_t pieces = 0;
    for (const IndexedSegment& segment : index.segments) pieces += segment.pieces.size();
    // There are four files, so a fifth piece proves that some file was cut; without this the round
    // trip could pass with the files left whole.
    EXPECT_GT(pieces, files.size());
    test_support::CollectingEvents events;
    ASSERT_EQ(extract(w, "a.tlv", "out", events), Status{}) << events.problems;
    expect_restored(w, "out", files);
    ASSERT_EQ(events.files.size(), files.size());
    // Extracting again compares, piece after piece.
    test_support::CollectingEvents again;
    ASSERT_EQ(extract(w, "a.tlv", "out", again), Status{}) << again.problems;
    // The directory still holds the files of the first extraction, so this run has existing files
    // to compare with. No replacing was asked for, and equal contents end as identical.
    for (const auto& finished : again.files) EXPECT_EQ(finished.result.outcome, FileOutcome::identical);
    // And -f replaces, the pieces written straight into the new file.
    write_file(w.dir() / "out/big.exe", "an older version");
    ExtractOptions replace;
    replace.directory = w.path("out");
    replace.force = true;
    test_support::CollectingEvents replaced;
    ASSERT_EQ(extract_archive(w.path("a.tlv"), replace, replaced), Status{}) << replaced.problems;
    // With force, the files that already match are written again as well: small.bin was not
    // touched since the last run, yet its outcome is extracted and no longer identical.
    for (const auto& finished : replaced.files) EXPECT_EQ(finished.result.outcome, FileOutcome::extracted);
    expect_restored(w, "out", files);
    // Nothing is left beside the stored names.
    size_t entries = 0;
    // The iterator does not descend into directories, which is enough here because the four names
    // have none. A temporary file left over from putting pieces together would raise the count
    // above four.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(w.dir() / "out")) ++entries;
    EXPECT_EQ(entries, files.size());
  }
}

TEST(SegmentedArchive, ThousandsOfSmallFiles) {
  Files files;
  for (int i = 0; i < 2500; ++i) {
    std::string name = "d";
    name += std::to_string(i % 17);
    name += "/f";
    name += std::to_string(i);
    // Forty bytes are less than one sentence, so prose stops after the first, whose number is 0 *
    // i = 0. The files thus hold the same 54 bytes, and what differs is their names, spread over
    // the directories d0 to d16.
    files.push_back({name, prose(i, 40)});
  }
  Workspace w;
  w.put("in", files);
  const Compressed c = compress(w, files, 1, 8, "a.tlv");
  ASSERT_EQ(c.status, Status{}) << c.events.problems;
  EXPECT_EQ(c.events.files.size(), files.size());
  test_support::CollectingEvents events;
  ASSERT_EQ(extract(w, "a.tlv", "out", events), Status{}) << events.problems;
  expect_restored(w, "out", files);
}

TEST(SegmentedArchive, TwoVersionsOfAFileGoToOneSegment) {
  // The next version: a fifth of the parts changed and three times as much
  // new, larger than a segment's share; two unrelated files between them.
  std::string first;
  std::string next;
  for (uint32_t part = 0; part < 20; ++part) {
    first += noise(100 + part, 2000);
    // Parts 0, 5, 10 and 15 take another seed, so 16 of the 20 parts, 32,000 of 40,000 bytes, are
    // the same in both versions. For part 5 the seeds are 105 and 205, for part 6 both are 106.
    next += noise((part % 5 == 0 ? 200 : 100) + part, 2000);
  }
  // This brings v2.bin to 160,000 bytes of 280,000 in total, above the 140,000 that an even split
  // over two threads would give a segment. The planner has to keep the versions together in spite
  // of that size.
  next += noise(300, 120000);
  const Files files = {{"v1.bin", first}, {"a.bin", noise(1, 40000)}, {"b.bin", noise(2, 40000)}, {"v2.bin", next}};
  Workspace w;
  w.put("in", files);
  const Compressed c = compress(w, files, 0, 2, "a.tlv");
  ASSERT_EQ(c.status, Status{}) << c.events.problems;
  const SegmentIndex index = index_of(c.bytes);
  ASSERT_EQ(index.segments.size(), 2u);
  std::vector<std::vector<uint32_t>> planned;
  for (const IndexedSegment& segment : index.segments) {
    planned.emplace_back();
    for (const SegmentPiece& piece : segment.pieces) planned.back().push_back(piece.file);
  }
  // Files 0 and 3 are the two versions, 1 and 2 the unrelated files. The order inside a segment
  // counts as well: the older version comes before the newer one.
  EXPECT_EQ(planned, (std::vector<std::vector<uint32_t>>{{0, 3}, {1, 2}}));
}

TEST(SegmentedArchive, DamageInOneSegmentFailsOnlyItsFiles) {
  Files files;
  for (int i = 0; i < 6; ++i) {
    std::string name = "f";
    name += std::to_string(i);
    name += ".bin";
    files.push_back({name, noise(static_cast<uint32_t>(i), 4000)});
  }
  Workspace w;
  w.put("in", files);
  const Compressed c = compress(w, files, 1, 3, "a.tlv");
  ASSERT_EQ(c.status, Status{}) << c.events.problems;
  const SegmentIndex index = index_of(c.bytes);
  ASSERT_EQ(index.segments.size(), 3u);
  // The middle one of three segments is damaged, so that the test sees a good segment on either
  // side: one that comes before the damage and one that comes after it.
  const IndexedSegment& hit = index.segments[1];
  std::vector<std::string> hit_names;
  // Here piece.file serves as an index into files, so the storing order must equal the order the
  // names were given in. Tests that mix kinds of files look the names up in the listing instead.
  for (const SegmentPiece& piece : hit.pieces) hit_names.push_back(files[piece.file].first);

  for (const bool in_coded_stream : {true, false}) {
    SCOPED_TRACE(in_coded_stream ? "coded stream" : "trailer");
    std::string damaged = c.bytes;
    // A byte in the middle of the segment's coded stream, or its trailer.
    const size_t at = in_coded_stream ? hit.start + hit.coded_length / 2 : hit.start + hit.coded_length + 20;
    // An exclusive or with a nonzero mask changes the byte whatever it was, while writing a fixed
    // value might happen to leave it the same.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    write_file(w.dir() / "damaged.tlv", damaged);
    test_support::CollectingEvents events;
    // The two passes need directories of their own: files restored by the first would otherwise be
    // there already in the second, which would compare them instead of extracting.
    const std::string into = in_coded_stream ? "out1" : "out2";
    const Status status = extract(w, "damaged.tlv", into, events);
    // In the coded stream: the file hit fails its checksum, and the stream
    // cannot be decoded past it.
    const std::vector<ErrorCode> expected = in_coded_stream
                                                ? std::vector<ErrorCode>{ErrorCode::file_damaged,
                                                                         ErrorCode::stream_damaged}
                                                : std::vector<ErrorCode>{ErrorCode::segment_trailer_damaged};
    // The returned status carries the first problem, while the events carry the full list in
    // order. For the coded stream that is file_damaged and then stream_damaged.
    EXPECT_EQ(status.code, expected.front());
    EXPECT_EQ(events.codes, expected);
    ASSERT_EQ(events.files.size(), files.size());
    for (const auto& finished : events.files) {
      const bool in_hit = std::find(hit_names.begin(), hit_names.end(), finished.name) != hit_names.end();
      SCOPED_TRACE(finished.name);
      if (!in_hit) {
        EXPECT_EQ(finished.result.outcome, FileOutcome::extracted);
        EXPECT_EQ(read_file(w.dir() / into / finished.name), read_file(w.dir() / "in" / finished.name));
      } else if (in_coded_stream) {
        // No outcome is fixed for these files beyond their not being extracted. What matters to
        // the user is checked next: nothing partial or wrong stands under the stored name.
        EXPECT_NE(finished.result.outcome, FileOutcome::extracted);
        EXPECT_FALSE(fs::exists(w.dir() / into / finished.name));
      } else {
        // The coded stream is whole: its files decode, unverified.
        EXPECT_EQ(finished.result.outcome, FileOutcome::extracted);
      }
    }
  }
}

TEST(SegmentedArchive, ADamagedOrMissingIndexExtractsNothing) {
  const Files files = {{"a.txt", prose(1, 3000)}, {"b.bin", noise(2, 3000)}};
  Workspace w;
  w.put("in", files);
  const Compressed c = compress(w, files, 1, 2, "a.tlv");
  struct Row {
    const char* what;
    std::string bytes;
    ErrorCode code;
  };
  std::string flipped = c.bytes;
  // One flipped bit near the end, inside the index. The result is the same code as for an archive
  // cut short: an index that fails its check counts as no index.
  flipped[flipped.size() - 40] ^= 1;
  std::string header = c.bytes;
  // Header lines hold a size, a tab and the name, so this is the first letter of the first name.
  // Flipping 0x20 changes the case of a letter, 'a' to 'A' for instance: the line still looks well
  // formed, and a checksum has to give the damage away.
  header[header.find('\t') + 1] ^= 0x20;  // a name in the header
  const Row rows[] = {{"cut", c.bytes.substr(0, c.bytes.size() - 10), ErrorCode::index_missing},
                      {"index flipped", flipped, ErrorCode::index_missing},
                      {"header changed", header, ErrorCode::header_damaged}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    write_file(w.dir() / "bad.tlv", row.bytes);
    test_support::CollectingEvents events;
    EXPECT_EQ(extract(w, "bad.tlv", "out", events).code, row.code);
    // The problem is told once, and before any file was begun, so no file result may follow it.
    EXPECT_EQ(events.codes, std::vector<ErrorCode>{row.code});
    EXPECT_TRUE(events.files.empty());
  }
}

TEST(SegmentedArchive, ExtractsFromAStreamThatCannotSeek) {
  const Files files = kinds_of_files();
  Workspace w;
  w.put("in", files);
  const Compressed c = compress(w, files, 1, 3, "a.tlv");
  ASSERT_EQ(c.status, Status{});
  // cat puts a real pipe between the archive and the reader, which cannot jump to the index at the
  // end and back to the segments. The quotes keep the shell from splitting the path.
  std::FILE* pipe = popen(("cat '" + w.path("a.tlv") + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  test_support::CollectingEvents events;
  ExtractOptions options;
  options.directory = w.path("out");
  fs::create_directories(options.directory);
  EXPECT_EQ(extract_archive(pipe, "a.tlv", options, events), Status{}) << events.problems;
  pclose(pipe);
  expect_restored(w, "out", files);
}

TEST(SegmentedArchive, TestsAndSelects) {
  const Files files = kinds_of_files();
  Workspace w;
  w.put("in", files);
  ASSERT_EQ(compress(w, files, 1, 3, "a.tlv", 2000).status, Status{});
  ExtractOptions options;
  options.directory = w.path("out");
  options.test_only = true;
  test_support::CollectingEvents tested;
  EXPECT_EQ(extract_archive(w.path("a.tlv"), options, tested), Status{}) << tested.problems;
  EXPECT_EQ(tested.files.size(), files.size());
  for (const auto& finished : tested.files) EXPECT_EQ(finished.result.outcome, FileOutcome::tested);
  // This has to come before the directory is created further down: testing must not even make the
  // destination.
  EXPECT_FALSE(fs::exists(w.dir() / "out"));

  options.test_only = false;
  // The first name is a directory and selects the two files below it; the second matches nothing.
  // The missing name makes the call fail, yet the files that were found are restored all the same.
  options.selection = {"doc", "missing"};
  fs::create_directories(options.directory);
  test_support::CollectingEvents selected;
  EXPECT_EQ(extract_archive(w.path("a.tlv"), options, selected).code, ErrorCode::not_in_archive);
  EXPECT_EQ(selected.files.size(), 2u);
  EXPECT_EQ(selected.codes, std::vector<ErrorCode>{ErrorCode::not_in_archive});
  EXPECT_EQ(selected.subjects, std::vector<std::string>{"missing"});
  expect_restored(w, "out", {files[0], files[1]});
  EXPECT_FALSE(fs::exists(w.dir() / "out" / "data.bin"));
}

// No segment codes more input than the reach, so that no file is more than
// that much decoding away, however many threads; -T0 on files too small for
// two segments still writes the one stream. A selection's summary counts the
// file restored and the coded bytes read for it, not the whole archive.
TEST(SegmentedArchive, NoSegmentCodesMoreThanTheReach) {
  Files files;
  for (int i = 0; i < 8; ++i) files.push_back({"doc/" + std::to_string(i) + ".txt", prose(i + 2, 9000)});
  files.push_back({"data.bin", noise(4, 50000)});
  constexpr int64_t kReach = 20000;
  struct Row {
    int threads;
    bool segmented;
  };
  // Zero threads leaves the choice to the writer, which takes one stream for so little input. The
  // other rows have the segmented layout, once because of the link and once because of the two
  // threads.
  for (const Row row : {Row{0, false}, Row{1, true}, Row{2, true}}) {
    SCOPED_TRACE(testing::Message() << "threads " << row.threads);
    Workspace w;
    w.put("in", files);
    // A link makes the tree need the segmented form with one thread too.
    if (row.threads == 1) fs::create_symlink("doc/0.txt", w.dir() / "in" / "link");
    Files named = files;
    // The pair is there for its name, which names_of passes to the compressor. Its empty contents
    // are not compared with anything.
    if (row.threads == 1) named.push_back({"link", ""});
    CompressOptions options;
    options.level = 1;
    options.threads = row.threads;
    options.directory = w.path("in");
    PlanLimits limits;
    // The reach is set to 20,000 bytes so that about 122,000 bytes of input must be divided;
    // data.bin alone, with 50,000, exceeds it more than twice and has to be cut.
    limits.reach = kReach;
    test_support::CollectingEvents events;
    std::FILE* file = std::fopen(w.path("a.tlv").c_str(), "wb");
    ASSERT_EQ(compress_archive_with_limits(file, "a.tlv", names_of(named), options, events, limits), Status{})
        << events.problems;
    std::fclose(file);
    const std::string bytes = read_file(w.path("a.tlv"));
    ASSERT_EQ(bytes.rfind("tolvu catalog -", 0) == 0, row.segmented);
    if (!row.segmented) continue;
    const SegmentIndex index = index_of(bytes);
    int64_t total = 0;
    for (const IndexedSegment& segment : index.segments) {
      uint64_t input = 0;
      for (const SegmentPiece& piece : segment.pieces) input += piece.length;
      EXPECT_LE(input, static_cast<uint64_t>(kReach));
      total += static_cast<int64_t>(input);
    }
    // This is division rounded up: 122,000 bytes of input give (122,000 + 19,999) / 20,000 = 7
    // segments at least, even when one or two threads would ask for fewer.
    EXPECT_GE(static_cast<int64_t>(index.segments.size()), (total + kReach - 1) / kReach);

    ExtractOptions extract;
    extract.directory = w.path("out");
    extract.selection = {"doc/7.txt"};
    fs::create_directories(extract.directory);
    test_support::CollectingEvents selected;
    ASSERT_EQ(extract_archive(w.path("a.tlv"), extract, selected), Status{}) << selected.problems;
    expect_restored(w, "out", {files[7]});
    EXPECT_EQ(selected.summary.files, 1);
    EXPECT_EQ(selected.summary.file_bytes, static_cast<int64_t>(files[7].second.size()));
    EXPECT_GT(selected.summary.archive_bytes, 0);
    // The product avoids a rounded division: less than a third of the archive may be read for one
    // file of about 9,000 bytes. A reader that decoded from the beginning each time would fail
    // here.
    EXPECT_LT(selected.summary.archive_bytes * 3, static_cast<int64_t>(bytes.size()));
  }
}

// "../a" and "a" are both stored as "a". As in a single stream, the copy
// stored first (the text: files are stored by type) is extracted and the
// other compared with it, every time: decoded at once, the two segments
// raced for the path and either could win. The text is first whole, then
// cut into pieces.
TEST(SegmentedArchive, ANameStoredTwiceKeepsTheFirstCopy) {
  for (const int64_t min_piece : {int64_t{0}, int64_t{2000}}) {
    SCOPED_TRACE(min_piece);
    Workspace w;
    // The noise is at in/a and the text at in/sub/a. As the input directory is in/sub, the names
    // "../a" and "a" reach them in that order, though the text is stored first and becomes file 0.
    const Files files = {{"a", noise(4, 10000)}, {"sub/a", prose(7, 40000)}};
    w.put("in", files);
    CompressOptions options;
    options.level = 1;
    options.threads = 2;
    options.directory = w.path("in/sub");
    test_support::CollectingEvents compressed;
    if (min_piece == 0) {
      ASSERT_EQ(compress_archive(w.path("a.tlv"), {"../a", "a"}, options, compressed), Status{}) << compressed.problems;
    } else {
      PlanLimits limits;
      limits.min_piece = min_piece;
      std::FILE* file = std::fopen(w.path("a.tlv").c_str(), "wb");
      ASSERT_EQ(compress_archive_with_limits(file, "a.tlv", {"../a", "a"}, options, compressed, limits), Status{})
          << compressed.problems;
      std::fclose(file);
    }
    const SegmentIndex index = index_of(read_file(w.path("a.tlv")));
    ASSERT_EQ(index.segments.size(), 2u);
    size_t text_pieces = 0;
    for (const IndexedSegment& segment : index.segments) {
      for (const SegmentPiece& piece : segment.pieces) text_pieces += piece.file == 0 ? 1 : 0;
    }
    // Both sides are booleans: the text must be in several pieces exactly when a minimum piece
    // size was given. This makes sure the loop covers the whole and the cut case.
    EXPECT_EQ(text_pieces > 1, min_piece != 0);
    if (min_piece != 0) {
      // The text's last piece and then the other copy, in one segment: the
      // pieces must be put together before that segment decodes the copy.
      const std::vector<SegmentPiece>& last = index.segments.back().pieces;
      ASSERT_EQ(last.size(), 2u);
      EXPECT_EQ(last[0].file, 0u);
      EXPECT_EQ(last[1].file, 1u);
    }
    std::vector<ArchiveEntry> listed;
    int level = 0;
    test_support::CollectingEvents listing;
    ASSERT_EQ(list_archive(w.path("a.tlv"), listed, level, listing), Status{});
    ASSERT_EQ(listed.size(), 2u);
    // The size tells which copy the first entry is, as both have the same name: at least 40,000
    // bytes for the text against 10,000 for the noise.
    ASSERT_EQ(listed[0].size, static_cast<int64_t>(files[1].second.size()));
    // A race may come out right by chance, so the extraction is repeated. Each run has its own
    // directory; in a shared one the text would already exist, and the first copy too would be
    // compared instead of extracted.
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(run);
      const std::string into = "out" + std::to_string(run);
      test_support::CollectingEvents events;
      EXPECT_EQ(extract(w, "a.tlv", into, events).code, ErrorCode::file_differs);
      EXPECT_TRUE(events.codes.empty()) << "a file that differs is no problem of its own";
      // The equality is wrapped in EXPECT_TRUE so that a failure prints the short message and not
      // two strings of some 40,000 bytes.
      EXPECT_TRUE(read_file(w.dir() / into / "a") == files[1].second) << "the second copy was kept";
      ASSERT_EQ(events.files.size(), 2u);
      EXPECT_EQ(events.files[0].result.outcome, FileOutcome::extracted);
      EXPECT_EQ(events.files[1].result.outcome, FileOutcome::differs);
    }
  }
}

// Past 2 GB a single stream cannot hold the files: without threads the
// archive is segmented all the same. Sparse files cost no disk.
TEST(SegmentedArchive, TwoGigabytesDecideTheLayout) {
  Workspace w;
  const int64_t limit = int64_t{1} << 31;
  // The two files together make up size, a holding all but the one byte in b. At the limit that is
  // 2,147,483,647 + 1 = 2^31, so neither file reaches 2 GB alone and the sum must decide.
  for (const auto& [size, segmented] : std::vector<std::pair<int64_t, bool>>{{limit - 1, false}, {limit, true}}) {
    fs::create_directories(w.dir() / "in");
    std::ofstream(w.dir() / "in" / "a").flush();
    std::ofstream(w.dir() / "in" / "b").put('x');
    // The file was created empty just before, and resizing extends it with zeros. The sizes are
    // all that is needed, since the next call decides on the layout and compresses nothing.
    fs::resize_file(w.dir() / "in" / "a", static_cast<uintmax_t>(size - 1));
    CompressOptions options;
    options.directory = w.path("in");
    EXPECT_EQ(wants_segmented_archive({"a", "b"}, options), segmented) << size;
  }
  CompressOptions threads;
  threads.threads = 2;
  // More than one thread is enough for the segmented form, even with no names to add up.
  EXPECT_TRUE(wants_segmented_archive({}, threads));
}

}  // namespace
}  // namespace tolvu

namespace tolvu {
namespace {

// Files whose bytes an earlier file has: coded once, restored from the
// first one's bytes, each with its own name, mode and time.
Files with_copies() {
  // Tests rely on these names: "again" or "third" marks a copy, and a leading "a" or "sub/a" marks
  // the family of a.txt. A file added here must fit both rules. The copies come after their
  // sources and lie partly in another directory.
  return {{"a.txt", prose(3, 6000)},
          {"b.bin", noise(4, 5000)},
          {"sub/a-again.txt", prose(3, 6000)},
          {"c.txt", prose(7, 3000)},
          {"b-again.bin", noise(4, 5000)},
          {"empty1", ""},
          {"empty2", ""},
          {"sub/a-third.txt", prose(3, 6000)}};
}

TEST(SegmentedArchive, RepeatedFilesAreStoredOnce) {
  const Files files = with_copies();
  for (const int level : {0, 1, 5}) {
    for (const int threads : {2, 3}) {
      SCOPED_TRACE(testing::Message() << "level " << level << ", threads " << threads);
      Workspace w;
      w.put("in", files);
      // The copy gets a mode its source does not have. It is checked after extraction, to show
      // that sharing the bytes does not mean taking over the source's attributes.
      fs::permissions(w.dir() / "in/sub/a-again.txt", fs::perms::owner_read);
      const Compressed c = compress(w, files, level, threads, "a.tlv");
      ASSERT_EQ(c.status, Status{}) << c.events.problems;
      const SegmentIndex index = index_of(c.bytes);
      ASSERT_EQ(index.copies.size(), 3u);  // the empty files are coded as they are
      for (const IndexedSegment& segment : index.segments) {
        for (const SegmentPiece& piece : segment.pieces) {
          // A file listed as a copy must not appear among the coded pieces as well, or its bytes
          // would be stored twice and decoded from two places.
          EXPECT_EQ(std::count_if(index.copies.begin(), index.copies.end(),
                                  [&](const IndexedCopy& copy) { return copy.file == piece.file; }),
                    0);
        }
      }
      EXPECT_EQ(compress(w, files, level, threads, "again.tlv").bytes, c.bytes);
      test_support::CollectingEvents events;
      ASSERT_EQ(extract(w, "a.tlv", "out", events), Status{}) << events.problems;
      expect_restored(w, "out", files);
      // Copies and empty files count as verified too, so the total is that of the files named and
      // not of the files coded.
      EXPECT_EQ(events.summary.verified_files, static_cast<int64_t>(files.size()));
      EXPECT_EQ(fs::status(w.dir() / "out/sub/a-again.txt").permissions() & fs::perms::all, fs::perms::owner_read);

      for (const ArchiveEntry& entry : listing_of(w, "a.tlv")) {
        const bool copy = entry.name.find("again") != std::string::npos ||
                          entry.name.find("third") != std::string::npos;
        EXPECT_EQ(entry.copy_of.empty(), !copy) << entry.name;
        if (copy) {
          // The coded bytes are charged to the source, so a copy is shown as taking up none.
          EXPECT_EQ(entry.packed_bytes, 0) << entry.name;
        }
      }
    }
  }
}

TEST(SegmentedArchive, ACopySelectedAloneOrTestedComesFromItsSource) {
  const Files files = with_copies();
  Workspace w;
  w.put("in", files);
  const Compressed c = compress(w, files, 1, 3, "a.tlv");
  ASSERT_EQ(c.status, Status{}) << c.events.problems;
  ExtractOptions options;
  options.directory = w.path("out");
  // Both names are copies, and neither source is selected. The reader has to decode a.txt and
  // b.bin to get the bytes without restoring or reporting them, as the checks on started events
  // and on out/ below show.
  options.selection = {"sub/a-third.txt", "b-again.bin"};
  test_support::CollectingEvents events;
  ASSERT_EQ(extract_archive(w.path("a.tlv"), options, events), Status{}) << events.problems;
  std::vector<std::string> started = events.started;
  // The names are sorted because this test is about which files are reported, not about their
  // order.
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::string>{"b-again.bin", "sub/a-third.txt"}));
  EXPECT_EQ(read_file(w.dir() / "out/sub/a-third.txt"), files[0].second);
  EXPECT_EQ(read_file(w.dir() / "out/b-again.bin"), files[1].second);
  EXPECT_FALSE(fs::exists(w.dir() / "out/a.txt"));
  EXPECT_FALSE(fs::exists(w.dir() / "out/b.bin"));

  ExtractOptions test;
  test.test_only = true;
  test_support::CollectingEvents tested;
  ASSERT_EQ(extract_archive(w.path("a.tlv"), test, tested), Status{}) << tested.problems;
  for (const auto& f : tested.files) {
    EXPECT_EQ(f.result.outcome, FileOutcome::tested) << f.name;
    EXPECT_TRUE(f.result.verified) << f.name;
  }
}

TEST(SegmentedArchive, DamageToACopysSourceFailsTheCopyToo) {
  const Files files = with_copies();
  Workspace w;
  w.put("in", files);
  const Compressed c = compress(w, files, 1, 3, "a.tlv");
  ASSERT_EQ(c.status, Status{}) << c.events.problems;
  const SegmentIndex index = index_of(c.bytes);
  // The segment that codes a.txt (header line of the file named so).
  size_t a_line = 0;
  // piece.file counts lines of the header, and the kinds of files here may be stored in another
  // order than they were given. The listing turns the name a.txt into that number.
  const std::vector<ArchiveEntry> listed = listing_of(w, "a.tlv");
  while (listed[a_line].name != "a.txt") ++a_line;
  const IndexedSegment* hit = nullptr;
  for (const IndexedSegment& segment : index.segments) {
    for (const SegmentPiece& piece : segment.pieces) {
      if (piece.file == a_line) hit = &segment;
    }
  }
  ASSERT_NE(hit, nullptr);
  std::string damaged = c.bytes;
  damaged[hit->start + hit->coded_length / 2] ^= 0x5A;
  write_file(w.dir() / "damaged.tlv", damaged);
  test_support::CollectingEvents events;
  EXPECT_FALSE(extract(w, "damaged.tlv", "out", events).ok());
  for (const auto& f : events.files) {
    SCOPED_TRACE(f.name);
    // Whatever the outcome of a file, if something stands under its name it must equal the input:
    // damage may cost a file, but must not leave wrong bytes behind.
    if (fs::exists(w.dir() / "out" / f.name)) {
      EXPECT_EQ(read_file(w.dir() / "out" / f.name), read_file(w.dir() / "in" / f.name));
    }
    // The prefixes match a.txt, sub/a-again.txt and sub/a-third.txt: the damaged source and the
    // two copies that have no bytes of their own. b-again.bin does not match, as its name begins
    // with b.
    if (f.name.rfind("a", 0) == 0 || f.name.rfind("sub/a", 0) == 0) {
      EXPECT_NE(f.result.outcome, FileOutcome::extracted);
    }
  }
}

}  // namespace
}  // namespace tolvu

namespace tolvu {
namespace {

// Words drawn at random: text whose chunks are cut by its content alone.
std::string words(uint32_t seed, size_t size) {
  // The same seed gives the same text, so words(1, 120000) can serve as a common base. The longest
  // word has seven letters and a separator follows it, so the result is at most seven bytes longer
  // than size.
  static const char* const kWords[] = {"archive", "stream", "segment", "model", "context", "mixer", "bit",
                                       "predict", "chunk",  "shared",  "file",  "byte",    "coder", "level"};
  std::string text;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    text += kWords[(seed >> 16) % 14];
    text += (seed >> 8) % 9 == 0 ? '\n' : ' ';
  }
  return text;
}

// Runs that earlier files hold (or the file itself, earlier) are coded
// once: an edited version, a file holding a run of another, a file that
// repeats itself, a tail shorter than any chunk.
Files with_shared_runs() {
  const std::string base = words(1, 120000);
  std::string edited = base;
  // The 30 inserted bytes shift the whole second half. Cutting at fixed offsets would find nothing
  // in common after them; cutting by content finds the same chunks again.
  edited.insert(60000, "a few bytes put in the middle\n");
  return {{"base.txt", base},
          {"edited.txt", edited},
          {"part.txt", words(2, 20000) + base.substr(30000, 60000)},
          {"repeats.txt", base.substr(0, 70000) + base.substr(0, 70000)},
          {"tail.txt", base + "end\n"},
          {"other.txt", words(3, 20000)}};
}

struct SharingRow {
  int level, threads;
};

// The rows come from the caller so that the costly level 5 can sit in a suite of its own, which a
// test filter can leave out, while both suites run the same checks.
void round_trip_shared_runs(std::initializer_list<SharingRow> rows) {
  const Files files = with_shared_runs();
  for (const SharingRow row : rows) {
    SCOPED_TRACE(testing::Message() << "level " << row.level << ", threads " << row.threads);
    Workspace w;
    w.put("in", files);
    const Compressed c = compress(w, files, row.level, row.threads, "a.tlv");
    ASSERT_EQ(c.status, Status{}) << c.events.problems;
    const SegmentIndex index = index_of(c.bytes);
    // In round numbers, the files make 600,000 bytes, and the runs found in base.txt could reach
    // 440,000: 120,000 each for edited and tail, 140,000 for repeats and 60,000 for part. The
    // bound of one half leaves room for what is lost at the edges of chunks.
    uint64_t shared = 0, total = 0;
    for (const IndexedShare& share : index.shares) shared += share.length;
    for (const auto& file : files) total += file.second.size();
    // Nearly all of edited, tail and repeats, and the run in part.
    EXPECT_GT(shared, total / 2);
    if (row.level == 1 && row.threads == 2) {
      // Finding runs must be as repeatable as the rest of the writer. One row compresses a second
      // time to show it; the level 5 test has no such row and skips this.
      EXPECT_EQ(compress(w, files, row.level, row.threads, "b.tlv").bytes, c.bytes);
    }
    test_support::CollectingEvents events;
    ASSERT_EQ(extract(w, "a.tlv", "out", events), Status{}) << events.problems;
    expect_restored(w, "out", files);
    ExtractOptions test;
    test.test_only = true;
    test_support::CollectingEvents tested;
    ASSERT_EQ(extract_archive(w.path("a.tlv"), test, tested), Status{}) << tested.problems;
    for (const auto& f : tested.files) EXPECT_TRUE(f.result.verified) << f.name;
  }
}

TEST(SegmentedArchive, RunsEarlierFilesHoldAreCodedOnce) { round_trip_shared_runs({{0, 2}, {1, 2}, {1, 3}}); }
TEST(SlowSegmentedArchive, RunsEarlierFilesHoldAreCodedOnceAtLevel5) { round_trip_shared_runs({{5, 3}}); }

TEST(SegmentedArchive, ADamagedSharedRunFailsEveryFileThatUsesIt) {
  const Files files = with_shared_runs();
  Workspace w;
  w.put("in", files);
  const Compressed c = compress(w, files, 1, 2, "a.tlv");
  ASSERT_EQ(c.status, Status{}) << c.events.problems;
  const std::vector<ArchiveEntry> listed = listing_of(w, "a.tlv");
  // Damage early in the first stored file, which the others' shared runs
  // come from: every file that takes bytes from it fails with it.
  const SegmentIndex index = index_of(c.bytes);
  const IndexedSegment& hit = index.segments.front();
  ASSERT_EQ(hit.pieces.front().file, 0u);
  std::set<std::string> users = {listed[0].name};
  for (const IndexedShare& share : index.shares) {
    // A share names the file that takes a run and the file that holds it. The takers from file 0
    // join it in the set of files that have to fail.
    if (share.source == 0) users.insert(listed[share.file].name);
  }
  // The first file and at least two takers are needed, or the checks below would show little about
  // damage spreading.
  ASSERT_GE(users.size(), 3u);
  std::set<std::string> elsewhere;  // in another segment, taking nothing from the first file
  // The loop starts at 1 because the damaged segment is number 0. A file coded there that takes
  // nothing from the first file lands in neither set, and no outcome is demanded of it.
  for (size_t s = 1; s < index.segments.size(); ++s) {
    for (const SegmentPiece& piece : index.segments[s].pieces) {
      if (!users.count(listed[piece.file].name)) elsewhere.insert(listed[piece.file].name);
    }
  }
  std::string damaged = c.bytes;
  // An eighth of the way in is early enough to hit the first file before most of it is decoded, so
  // the runs that others take from it are lost.
  damaged[hit.start + hit.coded_length / 8] ^= 0x5A;
  write_file(w.dir() / "damaged.tlv", damaged);
  // A user selected alone (its source is then decoded unreported).
  std::string alone;
  for (const std::string& name : users) {
    if (name != listed[0].name) alone = name;
  }
  for (const bool select_one : {false, true}) {
    SCOPED_TRACE(select_one ? alone + " alone" : "everything");
    ExtractOptions options;
    options.directory = w.path(select_one ? "one" : "all");
    if (select_one) options.selection = {alone};
    test_support::CollectingEvents events;
    EXPECT_FALSE(extract_archive(w.path("damaged.tlv"), options, events).ok());
    for (const auto& f : events.files) {
      SCOPED_TRACE(f.name);
      if (users.count(f.name)) {
        EXPECT_NE(f.result.outcome, FileOutcome::extracted);
        EXPECT_FALSE(fs::exists(fs::path(options.directory) / f.name));
      } else if (elsewhere.count(f.name)) {
        EXPECT_EQ(f.result.outcome, FileOutcome::extracted);
      }
    }
    if (select_one) {
      // The source has to be decoded for the selected file and fails, but the caller asked for one
      // file and hears of one.
      EXPECT_EQ(events.files.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace tolvu

namespace tolvu {
namespace {

// The run's count as the caller last heard it.
class LastCount final : public ArchiveEvents {
 public:
  void file_started(int64_t, std::string_view) override {}
  void note(std::string_view) override {}
  void file_finished(std::string_view, const FileResult&) override {}
  void problem(const Problem& problem) override { problems += problem.message + "\n"; }
  void progress(int64_t) override {}
  void run_progress(const RunProgress& progress) override {
    // The flag stays set once raised, so a dip in the middle of a run shows even when the last
    // report is right. Two equal reports in a row are allowed.
    if (progress.bytes < last.bytes) went_back = true;
    last = progress;
  }
  void finished(const RunSummary&) override {}
  RunProgress last;
  bool went_back = false;
  std::string problems;
};

// The status line's count ends at its total, never going back, whatever the
// run: copies coded nowhere, files cut into pieces, a selection whose
// segments decode the files before it.
TEST(SegmentedArchive, TheRunsCountEndsAtItsTotal) {
  Files files = with_copies();
  files.push_back({"big.txt", prose(11, 30000)});
  Workspace w;
  w.put("in", files);
  CompressOptions options;
  options.level = 1;
  options.threads = 2;
  options.directory = w.path("in");
  PlanLimits limits;
  // The limits are small so that cutting happens: big.txt, with 30,000 bytes, is longer than the
  // reach of 16,000 and cannot be coded in one segment.
  limits.min_piece = 8000;
  limits.reach = 16000;
  LastCount compressed;
  std::FILE* file = std::fopen(w.path("a.tlv").c_str(), "wb");
  ASSERT_EQ(compress_archive_with_limits(file, "a.tlv", names_of(files), options, compressed, limits), Status{})
      << compressed.problems;
  std::fclose(file);
  // A total of zero would make the next comparison true without any progress having been reported.
  EXPECT_GT(compressed.last.total, 0);
  EXPECT_EQ(compressed.last.bytes, compressed.last.total);
  EXPECT_FALSE(compressed.went_back);

  struct Row {
    std::vector<std::string> selection;
    bool test;
  };
  // The rows are everything extracted, everything tested, one file that is not the first, and a
  // copy without its source together with a file in pieces. In the last two the total must fit the
  // work for the selection and not the whole archive.
  const Row rows[] = {{{}, false}, {{}, true}, {{"c.txt"}, false}, {{"sub/a-third.txt", "big.txt"}, true}};
  for (size_t r = 0; r < std::size(rows); ++r) {
    SCOPED_TRACE(r);
    ExtractOptions extract;
    // Each row has a directory of its own, so that no row finds files an earlier one restored and
    // turns into a comparison.
    extract.directory = w.path("out" + std::to_string(r));
    extract.selection = rows[r].selection;
    extract.test_only = rows[r].test;
    fs::create_directories(extract.directory);
    LastCount read;
    ASSERT_EQ(extract_archive(w.path("a.tlv"), extract, read), Status{}) << read.problems;
    EXPECT_GT(read.last.total, 0);
    EXPECT_EQ(read.last.bytes, read.last.total);
    EXPECT_FALSE(read.went_back);
  }
}

}  // namespace
}  // namespace tolvu

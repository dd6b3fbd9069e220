// Every file is checked whole where the archive knows its checksum (the
// version's record), however it is put together: an index that points a
// shared run or a segment a byte off gives no wrong file, extracted or
// tested; the file is removed and named.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "archive/format/segment_index.h"
#include "archive/format/trailer.h"
#include "support/collecting_events.h"
#include "support/files.h"
#include "support/pseudo_random.h"
#include "support/status.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;
using test_support::CollectingEvents;
using test_support::has_code;
using test_support::pseudo_random_bytes;
using test_support::read_file;
using test_support::write_file;

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The archive with the index of its newest version changed by change, and
// framed again as a writer frames it.
std::string with_changed_index(const std::string& archive, const std::function<void(SegmentIndex&)>& change) {
  const uint64_t length = frame_length(bytes_of(archive).last(kTrailerFooterBytes));
  const std::span<const uint8_t> frame = bytes_of(archive).last(length);
  VersionRecord head;
  EXPECT_EQ(parse_version_record(frame, archive.size(), head), TrailerStatus::ok);
  const std::string header = archive.substr(head.previous_end,
                                            archive.find('\x1a', head.previous_end) + 1 - head.previous_end);
  SegmentIndex index;
  EXPECT_EQ(parse_index(frame, archive.size(), head.previous_end + header.size(), header_checksum_of(header), index),
            TrailerStatus::ok);
  const uint64_t start = archive.size() - length;
  const std::vector<uint8_t> same = serialize_index(index, start);
  EXPECT_EQ(std::string(same.begin(), same.end()), archive.substr(start));  // framed as the writer did
  change(index);
  const std::vector<uint8_t> changed = serialize_index(index, start);
  return archive.substr(0, start) + std::string(changed.begin(), changed.end());
}

class WholeFileCheck : public test_support::TempDirectory {
 public:
  WholeFileCheck() : TempDirectory("tolvu-whole") {}
  std::map<std::string, std::string> files;
  // Adds the files as a version (the first makes the archive).
  void add_version(const std::map<std::string, std::string>& added) {
    for (const auto& [name, bytes] : added) {
      files[name] = bytes;
      write_file(dir() / "in" / name, bytes);
    }
    CompressOptions options;
    options.level = 1;
    options.threads = 2;
    options.indexed = true;  // the index frames these tests change
    options.directory = (dir() / "in").string();
    CollectingEvents events;
    ASSERT_EQ(update_archive((dir() / "a.tlv").string(), {"src"}, options, events), Status{}) << events.problems;
  }
};

TEST(WholeFileCheck, AnIndexThatPointsABytesOffGivesNoWrongFile) {
  WholeFileCheck archive;
  const std::string first = pseudo_random_bytes(1, 90000);
  archive.add_version({{"src/first.bin", first}, {"src/small.txt", "a small file\n"}});
  // Most of it is first's: restored from first's coded bytes.
  archive.add_version({{"src/second.bin", first.substr(0, 70000) + pseudo_random_bytes(2, 30000)}});
  const std::string good = read_file(archive.dir() / "a.tlv");
  SegmentIndex index;
  with_changed_index(good, [&](SegmentIndex& read) { index = read; });
  ASSERT_FALSE(index.shares.empty());

  const struct {
    const char* what;
    std::function<void(SegmentIndex&)> change;
    const char* damaged;  // a file that must not be left
  } rows[] = {
      {"a shared run a byte further into its source", [](SegmentIndex& i) { ++i.shares[0].source_offset; },
       "src/second.bin"},
      {"a shared run a byte shorter, the piece after it a byte longer",
       [](SegmentIndex& i) {
         --i.shares[0].length;
         for (IndexedSegment& segment : i.segments) {
           for (SegmentPiece& piece : segment.pieces) {
             if (piece.file == i.shares[0].file && piece.offset == i.shares[0].offset + i.shares[0].length + 1) {
               --piece.offset;
               ++piece.length;
             }
           }
         }
       },
       "src/second.bin"},
      {"a segment of the first version starting a byte later",
       [](SegmentIndex& i) {
         ++i.segments[0].start;
         --i.segments[0].coded_length;
       },
       nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string changed = with_changed_index(good, row.change);
    ASSERT_NE(changed, good);
    write_file(archive.dir() / "b.tlv", changed);
    for (const bool test_only : {false, true}) {
      const fs::path out = archive.dir() / "out";
      fs::remove_all(out);
      ExtractOptions options;
      options.directory = out.string();
      options.test_only = test_only;
      CollectingEvents events;
      const Status status = extract_archive((archive.dir() / "b.tlv").string(), options, events);
      EXPECT_FALSE(status.ok()) << (test_only ? "-t " : "") << events.problems;
      if (row.damaged) {
        EXPECT_TRUE(has_code(events.codes, ErrorCode::file_damaged)) << events.problems;
        EXPECT_NE(events.problems.find(row.damaged), std::string::npos) << events.problems;
      }
      // What is left is what was stored.
      for (const auto& [name, bytes] : archive.files) {
        if (fs::exists(out / name)) {
          EXPECT_EQ(read_file(out / name), bytes) << name;
        }
      }
      if (row.damaged) {
        EXPECT_FALSE(fs::exists(out / row.damaged));
      }
    }
  }
}

}  // namespace
}  // namespace tolvu

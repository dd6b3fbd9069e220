// Damaged archives (flipped bits, cut streams, overwritten runs) never crash
// or hang the extractor, are never taken for whole ones where a check can
// see the damage, and never leave a wrong file behind: whatever is left in
// the output directory is what was stored, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/format/trailer.h"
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

// Text (for the word transform), an executable (for the x86 transform) and
// plain data: every kind of stream in one archive.
class DamagedArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + " of a small text that repeats itself\n";
    std::string binary = "MZ";
    for (int i = 0; i < 3000; ++i) binary += static_cast<char>(i % 7 == 0 ? 0xE8 : (i * 13) & 0xFF);
    files_ = {{"notes.txt", text}, {"prog.exe", binary}, {"table.dat", std::string(2000, '\x07') + text}};
    for (const auto& [name, bytes] : files_) write_file(box_.dir() / name, bytes);
  }

  // Made once per level.
  std::string archive_at(int level) {
    std::string name = "base";  // appended: g++ 12 warns falsely on the + form
    name += std::to_string(level);
    name += ".tlv";
    const fs::path archive = box_.dir() / name;
    if (fs::exists(archive)) return read_file(archive);
    test_support::CollectingEvents events;
    CompressOptions options;
    options.level = level;
    options.directory = box_.dir().string();
    EXPECT_EQ(compress_archive(archive.string(), {"notes.txt", "prog.exe", "table.dat"}, options, events), Status{});
    return read_file(archive);
  }

  // Extracts the bytes into a fresh directory; every file left there must
  // be one stored, whole.
  Status extract(const std::string& bytes, test_support::CollectingEvents& events) {
    std::string name = "x";
    name += std::to_string(runs_++);
    const fs::path out = box_.dir() / name;
    fs::create_directory(out);
    write_file(out / "d.tlv", bytes);
    ExtractOptions into;
    into.directory = out.string();
    const Status status = extract_archive((out / "d.tlv").string(), into, events);
    for (const auto& entry : fs::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      if (name == "d.tlv") continue;
      const auto stored = files_.find(name);
      EXPECT_TRUE(stored != files_.end() && read_file(entry.path()) == stored->second)
          << name << " left on disk, wrong, with status " << error_name(status.code);
    }
    return status;
  }

  test_support::TempDirectory box_{"tolvu-damaged"};
  std::map<std::string, std::string> files_;
  int runs_ = 0;
};

// What the first problem may be for damage to the coded stream alone: a
// file whose checksum fails, a stream that cannot go on, a file whose
// stored data ends early, or a text stream now naming a dictionary that is
// not there.
bool coded_stream_code(ErrorCode code) {
  return code == ErrorCode::file_damaged || code == ErrorCode::stream_damaged || code == ErrorCode::file_data_short ||
         code == ErrorCode::dictionary_missing || code == ErrorCode::truncated;
}

TEST_F(DamagedArchive, ExtractionFailsAndLeavesNoWrongFile) {
  const size_t trailer_bytes = trailer_size(3);
  for (int level : {0, 2}) {
    const std::string original = archive_at(level);
    const size_t header_end = original.find('\x1a') + 1;
    const size_t trailer_start = original.size() - trailer_bytes;
    const size_t magic_start = original.size() - 8;

    std::mt19937 random(static_cast<unsigned>('0' + level));
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(testing::Message() << "level " << level << " round " << round);
      std::string damaged = original;
      const size_t at = header_end + random() % (original.size() - header_end);
      switch (round % 3) {
        case 0: damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8))); break;
        case 1: damaged.resize(at); break;
        default:
          for (size_t i = at; i < damaged.size() && i < at + 8; ++i) damaged[i] = static_cast<char>(random());
      }
      // The bytes changed, when it was no cut.
      size_t first = original.size(), last = 0;
      for (size_t i = 0; i < damaged.size(); ++i) {
        if (damaged[i] == original[i]) continue;
        first = std::min(first, i);
        last = i;
      }
      if (round % 3 != 1 && first == original.size()) continue;  // random bytes that happened to be the same
      test_support::CollectingEvents events;
      const Status status = extract(damaged, events);
      ASSERT_FALSE(status.ok()) << "at " << at << " of " << original.size();
      ASSERT_FALSE(events.codes.empty());
      EXPECT_EQ(events.codes.front(), status.code);
      if (round % 3 == 1) {
        // Cut inside the trailer, the coded stream is whole and the rest
        // of the trailer is left over after it.
        if (at > trailer_start) {
          EXPECT_EQ(status.code, ErrorCode::bytes_after_end) << "at " << at;
        } else {
          EXPECT_TRUE(coded_stream_code(status.code)) << error_name(status.code) << " at " << at;
        }
        continue;
      }
      if (last >= magic_start) {
        EXPECT_EQ(status.code, ErrorCode::bytes_after_end) << "at " << at;  // no trailer ends it now
      } else if (last >= trailer_start) {
        EXPECT_EQ(status.code, ErrorCode::trailer_damaged) << "at " << at;
        // Its bytes are not coded stream either.
        EXPECT_TRUE(test_support::has_code(events.codes, ErrorCode::bytes_after_end));
      } else {
        EXPECT_LT(first, trailer_start);
        EXPECT_TRUE(coded_stream_code(status.code)) << error_name(status.code) << " at " << at;
      }
    }
  }
}

// The few changes no check can see, found by trying every byte of this
// archive: each decodes to the very files stored, so extraction is right to
// succeed.
TEST_F(DamagedArchive, WhatNoCheckSeesStillRestoresTheStoredFiles) {
  struct Row {
    const char* what;
    int level;
    void (*damage)(std::string& archive, size_t trailer_start);
    bool verified;
  };
  const Row rows[] = {
      // Dictionary names are matched without case.
      {"a dictionary name's case", 0, [](std::string& a, size_t) { a[a.find("english")] ^= 0x20; }, true},
      // The decoder reads the flush byte and three 0xFF bytes: the low bit
      // of the flush byte still lies within the coder's final range here.
      {"the flush byte's low bit", 2, [](std::string& a, size_t trailer) { a[trailer - 1] ^= 1; }, true},
      // The trailer cannot vouch for its own absence: what is left is an
      // archive of the format without one, read unverified.
      {"cut where the trailer begins", 2, [](std::string& a, size_t trailer) { a.resize(trailer); }, false},
      {"cut where the trailer begins", 0, [](std::string& a, size_t trailer) { a.resize(trailer); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.what << " at level " << row.level);
    std::string archive = archive_at(row.level);
    row.damage(archive, archive.size() - trailer_size(3));
    test_support::CollectingEvents events;
    EXPECT_EQ(extract(archive, events), Status{});
    EXPECT_TRUE(events.codes.empty());
    ASSERT_EQ(events.files.size(), files_.size());
    for (const auto& finished : events.files) {
      EXPECT_EQ(finished.result.outcome, FileOutcome::extracted) << finished.name;
      EXPECT_EQ(finished.result.verified, row.verified) << finished.name;
    }
  }
}

}  // namespace
}  // namespace tolvu

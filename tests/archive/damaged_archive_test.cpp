// Damaged archives (flipped bits, cut streams, overwritten runs) never crash
// or hang the extractor: it ends with status 0 or 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "support/status.h"
#include "support/collecting_events.h"
#include "support/files.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

// Packs three unlike files at levels 0 and 2, then damages a fresh copy of each archive in 12
// rounds and extracts it, 24 extractions in all.
TEST(DamagedArchive, ExtractionAlwaysEndsCleanly) {
  test_support::TempDirectory box("tolvu-damaged");
  const fs::path& dir = box.dir();
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + " of a small text that repeats itself\n";
  std::string binary = "MZ";
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>(i % 7 == 0 ? 0xE8 : (i * 13) & 0xFF);
  std::ofstream(dir / "notes.txt", std::ios::binary) << text;
  std::ofstream(dir / "prog.exe", std::ios::binary) << binary;
  std::ofstream(dir / "table.dat", std::ios::binary) << std::string(2000, '\x07') + text;
  for (int level : {0, 2}) {
    std::string archive_name = "base";  // appended: g++ 12 warns falsely on the + form
    archive_name += std::to_string(level);
    archive_name += ".tlv";
    const fs::path archive = dir / archive_name;
    test_support::CollectingEvents events;
    CompressOptions options;
    options.level = level;
    options.directory = dir.string();
    ASSERT_EQ(compress_archive(archive.string(), {"notes.txt", "prog.exe", "table.dat"}, options, events), Status{});
    const std::string original = read_file(archive);
    // Damage starts after the first 0x1A, so the bytes up to and including it stay whole. Were
    // there none, npos + 1 would wrap to 0 and the whole file would be open to damage.
    const size_t header_end = original.find('\x1a') + 1;

    // A fixed seed for each level, so a failing round comes back with the same damage on the next
    // run.
    std::mt19937 random(static_cast<unsigned>('0' + level));
    for (int round = 0; round < 12; ++round) {
      std::string damaged = original;
      const size_t at = header_end + random() % (original.size() - header_end);
      // Four rounds of each kind: one bit flipped, the file cut to `at` bytes, or up to eight
      // bytes overwritten, fewer when the end is nearer.
      switch (round % 3) {
        case 0: damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8))); break;
        case 1: damaged.resize(at); break;
        default:
          for (size_t i = at; i < damaged.size() && i < at + 8; ++i) damaged[i] = static_cast<char>(random());
      }
      std::string out_name = "x";
      out_name += std::to_string(round);
      out_name += "-";
      out_name += std::to_string(level);
      // A directory for each round and level, such as x4-2, so that no extraction meets files left
      // by another.
      const fs::path out = dir / out_name;
      fs::create_directory(out);
      std::ofstream(out / "d.tlv", std::ios::binary) << damaged;
      test_support::CollectingEvents extraction;
      ExtractOptions into;
      into.directory = out.string();
      const int status = extract_archive((out / "d.tlv").string(), into, extraction).exit_code();
      EXPECT_TRUE(status == 0 || status == 1) << level << " round " << round;
    }
  }
}

}  // namespace
}  // namespace tolvu

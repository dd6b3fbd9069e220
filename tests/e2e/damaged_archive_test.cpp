// Damaged archives (flipped bits, cut streams, overwritten runs) never crash
// or hang the extractor: it ends with exit code 0 or 1. The format has no
// checksum, so wrong bytes may come out; what matters is a clean end.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/e2e.h"

namespace tolvu::testing {
namespace {

TEST(DamagedArchive, ExtractionAlwaysEndsCleanly) {
  Sandbox box;
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + " of a small text that repeats itself\n";
  std::string binary = "MZ";
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>(i % 7 == 0 ? 0xE8 : (i * 13) & 0xFF);
  box.write("notes.txt", text);
  box.write("prog.exe", binary);
  box.write("table.dat", std::string(2000, '\x07') + text);
  for (const char* level : {"-0", "-2"}) {
    const std::string archive = std::string("base") + level + ".tlv";
    ASSERT_EQ(box.tolvu(std::string(level) + " " + archive + " notes.txt prog.exe table.dat").exit_code, 0);
    const std::string original = box.read(archive);
    const size_t header_end = original.find('\x1a') + 1;

    std::mt19937 random(level[1]);
    for (int round = 0; round < 12; ++round) {
      std::string damaged = original;
      const size_t at = header_end + random() % (original.size() - header_end);
      switch (round % 3) {
        case 0: damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8))); break;
        case 1: damaged.resize(at); break;
        default:
          for (size_t i = at; i < damaged.size() && i < at + 8; ++i) damaged[i] = static_cast<char>(random());
      }
      std::string dir = "x";  // appended, not "x" + ...: g++ 12 warns falsely on that form
      dir += std::to_string(round);
      dir += level;
      box.write(dir + "/d.tlv", damaged);
      const auto run = box.shell("cd " + dir + " && timeout 60 ../tolvu d.tlv");
      EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << level << " round " << round << ": " << run.err;
    }
  }
}

}  // namespace
}  // namespace tolvu::testing

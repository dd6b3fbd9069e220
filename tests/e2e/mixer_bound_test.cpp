// A stream that makes one bit carry more than 512 mixer inputs: an x86 file
// (so the x86 model runs) holding a PGM image whose pixels contain a second
// "P5" that never completes a header. The 8-bit image model then stays
// active with row width 0, and the generic path with every level-4 model runs
// beside its 199 inputs: about 583 in all.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"

namespace tolvu::testing {
namespace {

TEST(MixerBound, MoreThan512InputsRoundTrip) {
  std::string file = "MZ";
  file += std::string(62, '\x90');
  file += "P5\n40 60\n255\n";
  std::string pixels;
  for (int i = 0; i < 40 * 60; ++i) pixels += static_cast<char>((i * 7 + i / 40) & 0x7F);
  pixels.replace(100, 4, "P5 \x01");  // a header that never completes
  file += pixels;
  file += std::string(300, '\xE8');

  Sandbox box;
  box.write("image.exe", file);
  const auto run = box.tolvu("-4 a.tlv image.exe");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("PGM 40x60"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("(x86)"), std::string::npos) << run.out;
  std::filesystem::create_directory(box.path("x"));
  const auto back = box.shell("cd x && ../tolvu ../a.tlv");
  ASSERT_EQ(back.exit_code, 0) << back.err;
  EXPECT_TRUE(box.read("x/image.exe") == file);
}

}  // namespace
}  // namespace tolvu::testing

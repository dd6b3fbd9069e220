// Runs the built program on x86 inputs, each in a scratch directory holding
// a copy of the program and no dictionary directory beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filters/scratch_directory.h"
#include "support/archive_bytes.h"

namespace tolvu {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

const fs::path kInputs = fs::path(TOLVU_SHARED_DIR) / "conformance" / "inputs";
const fs::path kExpected = fs::path(TOLVU_SHARED_DIR) / "conformance" / "expected";

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Workspace {
 public:
  Workspace() { fs::copy_file(TOLVU_BINARY, dir_.path() / "tolvu"); }

  // Runs the program with args inside the workspace; returns its standard
  // output and sets exit_code.
  std::string run(const std::string& args) {
    std::ostringstream command;
    command << "cd '" << dir_.path().string() << "' && ./tolvu " << args << " >stdout.txt 2>stderr.txt";
    const int status = std::system(command.str().c_str());
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(dir_.path() / "stdout.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void add_input(const std::string& name) { fs::copy_file(kInputs / name, dir_.path() / name); }
  test::ScratchDirectory& dir() { return dir_; }
  int exit_code = 0;

 private:
  test::ScratchDirectory dir_;
};

// "-L out.tlv name", the command line that made the expected archives.
std::string compress_args(int level, const std::string& name) {
  std::ostringstream args;
  args << '-' << level << " out.tlv " << name;
  return args.str();
}

std::string expected_name(int level, const std::string& name) {
  std::ostringstream file;
  file << level << '-' << name << ".tlv";
  return file.str();
}

// Archives one conformance input at a level and compares it with the
// expected archive byte for byte.
bool archive_matches(const std::string& name, int level, std::string* output = nullptr) {
  Workspace w;
  w.add_input(name);
  const std::string text = w.run(compress_args(level, name));
  if (output) *output = text;
  return w.exit_code == 0 &&
         test_support::without_trailer(w.dir().read("out.tlv")) == read_file(kExpected / expected_name(level, name));
}

class TinyExeConformance : public ::testing::TestWithParam<int> {};

TEST_P(TinyExeConformance, ArchiveIsByteExact) {
  const int level = GetParam();
  std::string output;
  EXPECT_TRUE(archive_matches("tiny.exe", level, &output)) << output;
  EXPECT_NE(output.find("503\ttiny.exe: -> 511 (x86) "), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Levels, TinyExeConformance, ::testing::Values(0, 1, 2, 4, 5),
                         [](const auto& info) { return "level" + std::to_string(info.param); });

TEST(TinyExeExtract, RestoresAndComparesIdentical) {
  for (int level : {0, 2}) {
    SCOPED_TRACE(level);
    Workspace w;
    w.add_input("tiny.exe");
    w.run(compress_args(level, "tiny.exe"));
    ASSERT_EQ(w.exit_code, 0);
    // With the file present the archive is compared against it; then
    // extracted afresh once it is gone.
    EXPECT_NE(w.run("out.tlv").find("identical"), std::string::npos);
    fs::remove(w.dir().path() / "tiny.exe");
    EXPECT_NE(w.run("out.tlv").find("extracted"), std::string::npos);
    EXPECT_EQ(w.exit_code, 0);
    EXPECT_EQ(w.dir().read("tiny.exe"), read_file(kInputs / "tiny.exe"));
  }
}

// Level 0 shows the stored form: the type byte 2 and the transformed stream.
TEST(X86Archive, LevelZeroHoldsTransformedStreamVerbatim) {
  Workspace w;
  w.dir().write("prog.bin", {'M', 'Z', 0xE8, 0x00, 0x00, 0x00, 0x00, 0x90, 0x90, 0x90});
  const std::string output = w.run("-0 out.tlv prog.bin");
  EXPECT_NE(output.find("10\tprog.bin: -> 18 (x86) -> 19\n"), std::string::npos) << output;
  const std::string head = "tolvu -0\r\n10\tprog.bin\r\n\x1A";
  Bytes expected(head.begin(), head.end());
  const Bytes stream = {2, 0, 0, 0, 10, 0, 0, 0, 10, 'M', 'Z', 0xE8, 0x07, 0x00, 0x00, 0x00, 0x90, 0x90, 0x90};
  expected.insert(expected.end(), stream.begin(), stream.end());
  EXPECT_EQ(test_support::without_trailer(w.dir().read("out.tlv")), expected);
}

// x86 files come before files of type 0; files with equal keys keep their
// order on the command line.
TEST(X86Archive, HeaderOrder) {
  Workspace w;
  w.dir().write("z.tar", {1, 2, 3});
  w.dir().write("prog.bin", {'M', 'Z', 0});
  w.dir().write("y.tar", {4, 5});
  w.dir().write("b.exe", {'M', 'Z', 1, 1});
  w.run("-0 out.tlv z.tar prog.bin y.tar b.exe");
  ASSERT_EQ(w.exit_code, 0);
  const Bytes archive = w.dir().read("out.tlv");
  const std::string header(archive.begin(), archive.end());
  EXPECT_EQ(header.substr(0, header.find('\x1A')), "tolvu -0\r\n3\tprog.bin\r\n4\tb.exe\r\n3\tz.tar\r\n2\ty.tar\r\n");
}

}  // namespace
}  // namespace tolvu

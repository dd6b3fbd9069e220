// Linux and macOS executables through the built program: which are taken
// as x86, and that every one comes back intact.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "filters/elf_images.h"
#include "filters/exe_filter.h"
#include "filters/stream_files.h"
#include "support/archive_bytes.h"
#include "support/e2e.h"

namespace tolvu {
namespace {

using Bytes = std::vector<uint8_t>;
using test::ElfLayout;

constexpr uint32_t kLoad = 1, kRead = 4, kReadWrite = 6, kReadExecute = 5;

// Code from 0x400 to 0x1400, calls beyond it too, 0x1800 bytes in all.
Bytes elf_file(bool is64, bool big_endian, uint16_t type, uint16_t machine) {
  ElfLayout layout{is64, big_endian, type, machine, {}};
  layout.segments = {
      {kLoad, kRead, 0, 0x400}, {kLoad, kReadExecute, 0x400, 0x1000}, {kLoad, kReadWrite, 0x1400, 0x400}};
  return test::with_calls(test::elf_headers(layout), 0x1800);
}

std::string as_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct Case {
  const char* name;
  Bytes bytes;
  bool x86;
};

std::vector<Case> cases() {
  Bytes header_only = elf_file(true, false, 2, 62);
  header_only.resize(64);
  Bytes cut_header = elf_file(true, false, 2, 62);
  cut_header.resize(40);
  return {
      {"x86_64_executable", elf_file(true, false, 2, 62), true},
      {"x86_64_shared_object", elf_file(true, false, 3, 62), true},
      {"i386_executable", elf_file(false, false, 2, 3), true},
      {"big_endian_fields", elf_file(false, true, 3, 3), true},
      {"header_without_program_headers", header_only, true},
      {"mach_o_x86_64", test::with_calls(test::mach_o_header(true, false, 0x01000007, 2), 0x1000), true},
      {"truncated_header", cut_header, false},
      {"aarch64_executable", elf_file(true, false, 2, 183), false},
  };
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ElfEndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(ElfEndToEnd, TypeAndRoundTrip) {
  const Case& c = GetParam();
  for (int level : {0, 1, 5}) {
    SCOPED_TRACE(level);
    testing::Sandbox box;
    box.write("prog", as_string(c.bytes));
    std::string args = "-";
    args += std::to_string(level);
    args += " out.tlv prog";
    const auto run = box.tolvu(args);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("(x86)") != std::string::npos, c.x86) << run.out;
    EXPECT_EQ(run.out.find("skipping"), std::string::npos) << run.out;
    if (level == 0) {
      // The type byte follows the end of the header.
      const std::string archive = box.read("out.tlv");
      const size_t end = archive.find('\x1A');
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(archive[end + 1], c.x86 ? 2 : 0);
    }
    std::filesystem::remove(box.path("prog"));
    const auto extracted = box.tolvu("out.tlv");
    ASSERT_EQ(extracted.exit_code, 0) << extracted.out << extracted.err;
    EXPECT_EQ(box.read("prog"), as_string(c.bytes));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ElfEndToEnd, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An ELF file's type-2 stream is the one every x86 file has: the decoder
// that reads it knows nothing of ELF and restores the file from the bytes
// stored at level 0.
TEST(ElfArchive, LevelZeroStreamDecodesWithThePlainX86Decoder) {
  const Bytes file = elf_file(true, false, 3, 62);
  testing::Sandbox box;
  box.write("lib.so", as_string(file));
  ASSERT_EQ(box.tolvu("-0 out.tlv lib.so").exit_code, 0);
  const std::string archive = test_support::without_trailer(box.read("out.tlv"));
  const size_t end = archive.find('\x1A');
  ASSERT_NE(end, std::string::npos);
  ASSERT_EQ(archive[end + 1], 2);
  const Bytes stream(archive.begin() + static_cast<std::ptrdiff_t>(end) + 2, archive.end());
  ASSERT_EQ(stream.size(), file.size() + 8);
  EXPECT_NE(Bytes(stream.begin() + 8, stream.end()), file);  // the calls were rewritten

  ExeFilter decoder(nullptr);
  decoder.temp_file = test::file_holding(stream);
  Bytes decoded;
  for (size_t i = 0; i < file.size(); ++i) decoded.push_back(static_cast<uint8_t>(decoder.decode()));
  EXPECT_EQ(decoded, file);
  EXPECT_EQ(decoder.bytes_consumed, static_cast<int32_t>(stream.size()));
  std::fclose(decoder.temp_file);
}

}  // namespace
}  // namespace tolvu

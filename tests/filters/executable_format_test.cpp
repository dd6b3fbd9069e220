/*
 * Checks how x86 executables are recognised from their leading bytes and how far their code
 * reaches. Images built in memory go first to the detector, then to the function that locates the
 * program header table and the one that reads the code's end out of it. The last test puts whole
 * images in temporary files and asks the file-level queries the same questions, where the answer
 * must also fit the given size and the stream position must survive. Most ELF cases start from one
 * five-segment layout whose code ends at 0x1400, so expected values trace back to it.
 */
#include "filters/executable_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "filters/elf_images.h"
#include "filters/stream_files.h"

namespace tolvu {
namespace {

using Bytes = std::vector<uint8_t>;
using test::elf_headers;
using test::ElfLayout;
using test::ElfSegment;
using test::mach_o_header;

constexpr uint32_t kLoad = 1, kDynamic = 2, kNote = 4;
// Segment flag bits: 4 is read, 2 is write and 1 is execute, so 6 is 4 + 2 and 5 is 4 + 1.
constexpr uint32_t kRead = 4, kReadWrite = 6, kReadExecute = 5;

// The layout most x86-64 toolchains write today: headers, code, read-only
// data, then writable data.
ElfLayout separate_code(bool is64, bool big_endian, uint16_t type, uint16_t machine) {
  ElfLayout layout{is64, big_endian, type, machine, {}};
  // Code ends at 0x400 + 0x1000 = 0x1400. The three entries after it reach further into the file
  // but lack the execute flag, so they must not move that end. ProgramHeaderTable counts on there
  // being five entries.
  layout.segments = {{kLoad, kRead, 0, 0x400},
                     {kLoad, kReadExecute, 0x400, 0x1000},
                     {kLoad, kRead, 0x1400, 0x300},
                     {kLoad, kReadWrite, 0x1700, 0x100},
                     {kDynamic, kReadWrite, 0x1700, 0x80}};
  return layout;
}

bool detects(const Bytes& head) { return is_x86_elf_or_mach_o(head.data(), head.size()); }

// Takes a copy, so one image can serve several cases. An n above the current size would pad with
// zeros instead of cutting.
Bytes cut(Bytes bytes, size_t n) {
  bytes.resize(n);
  return bytes;
}

// The index is not checked, so at must lie inside the image.
Bytes with_byte(Bytes bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

TEST(ExecutableFormat, Detection) {
  const Bytes x86_64 = elf_headers(separate_code(true, false, 2, 62));
  // Cuts come in pairs around the header size: 64 bytes pass and 63 fail, 52 pass and 51 fail for
  // 32-bit files. The byte edits change one field of a valid image, so a rejection can only come
  // from that field.
  const struct {
    const char* what;
    Bytes head;
    bool x86;
  } cases[] = {
      {"x86-64 executable", x86_64, true},
      {"x86-64 shared object", elf_headers(separate_code(true, false, 3, 62)), true},
      {"i386 executable, 32-bit", elf_headers(separate_code(false, false, 2, 3)), true},
      {"i386 shared object, 32-bit", elf_headers(separate_code(false, false, 3, 3)), true},
      {"x32: x86-64 in a 32-bit file", elf_headers(separate_code(false, false, 2, 62)), true},
      {"big-endian fields", elf_headers(separate_code(true, true, 3, 62)), true},
      {"big-endian fields, 32-bit", elf_headers(separate_code(false, true, 2, 3)), true},
      {"header alone, no program headers", cut(x86_64, 64), true},
      {"32-bit header alone", cut(elf_headers(separate_code(false, false, 2, 3)), 52), true},
      {"header cut before its end", cut(x86_64, 63), false},
      {"32-bit header cut before its end", cut(elf_headers(separate_code(false, false, 2, 3)), 51), false},
      {"cut after the machine field", cut(x86_64, 20), false},
      {"magic only", cut(x86_64, 4), false},
      {"empty", {}, false},
      // The machine field read in the order EI_DATA gives: 62 big-endian is
      // 0x3E00 little-endian, and the other way round.
      {"machine in the other byte order", with_byte(x86_64, 5, 2), false},
      {"aarch64", elf_headers(separate_code(true, false, 2, 183)), false},
      {"arm", elf_headers(separate_code(false, false, 2, 40)), false},
      {"relocatable object", elf_headers(separate_code(true, false, 1, 62)), false},
      {"core dump", elf_headers(separate_code(true, false, 4, 62)), false},
      {"unknown class", with_byte(x86_64, 4, 3), false},
      {"no class", with_byte(x86_64, 4, 0), false},
      {"unknown byte order", with_byte(x86_64, 5, 0), false},
      {"damaged magic", with_byte(x86_64, 1, 'e'), false},
      {"Mach-O x86-64 executable", mach_o_header(true, false, 0x01000007, 2), true},
      {"Mach-O x86-64 library", mach_o_header(true, false, 0x01000007, 6), true},
      {"Mach-O x86-64 bundle", mach_o_header(true, false, 0x01000007, 8), true},
      {"Mach-O i386 executable", mach_o_header(false, false, 7, 2), true},
      {"Mach-O x86-64, big-endian fields", mach_o_header(true, true, 0x01000007, 2), true},
      {"Mach-O x86-64 object file", mach_o_header(true, false, 0x01000007, 1), false},
      {"Mach-O arm64", mach_o_header(true, false, 0x0100000C, 2), false},
      {"Mach-O i386 cpu in a 64-bit header", mach_o_header(true, false, 7, 2), false},
      {"Mach-O header cut", cut(mach_o_header(true, false, 0x01000007, 2), 31), false},
      {"MZ", {'M', 'Z', 0x90, 0x00}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The empty case may hand over a null pointer with length 0, so the detector has to look at
    // the size before it reads a byte.
    EXPECT_EQ(detects(c.head), c.x86);
  }
}

// Splits the image where the header ends and passes the two halves separately. This works because
// elf_headers puts the table directly after the header.
std::optional<uint64_t> code_end_of(const ElfLayout& layout) {
  const Bytes h = elf_headers(layout);
  const size_t header = test::elf_header_size(layout);
  return elf_code_end(h.data(), header, h.data() + header, h.size() - header);
}

TEST(ExecutableFormat, ProgramHeaderTable) {
  for (bool is64 : {false, true}) {
    for (bool big_endian : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "64-bit " << is64 << ", big-endian " << big_endian);
      const ElfLayout layout = separate_code(is64, big_endian, 3, 62);
      const Bytes h = elf_headers(layout);
      const std::optional<FileRange> range = elf_program_header_table(h.data(), h.size());
      ASSERT_TRUE(range.has_value());
      EXPECT_EQ(range->offset, test::elf_header_size(layout));
      // Five entries take 5 * 56 = 280 bytes in a 64-bit file and 5 * 32 = 160 in a 32-bit one.
      EXPECT_EQ(range->size, 5 * test::program_header_size(layout));
      EXPECT_EQ(code_end_of(layout), std::optional<uint64_t>(0x1400));
    }
  }
  // A default layout has no segments, so its entry count is 0 and there is no table to report.
  Bytes no_entries = elf_headers(ElfLayout{});
  EXPECT_FALSE(elf_program_header_table(no_entries.data(), no_entries.size()).has_value());
  Bytes short_entries = elf_headers(separate_code(true, false, 2, 62));
  short_entries[54] = 55;  // e_phentsize below the 56 bytes of a 64-bit entry
  EXPECT_FALSE(elf_program_header_table(short_entries.data(), short_entries.size()).has_value());
  Bytes extended_count = elf_headers(separate_code(true, false, 2, 62));
  // The count is the two bytes at 56; with both set to 0xFF it reads 0xFFFF in either byte order.
  extended_count[56] = extended_count[57] = 0xFF;  // count kept in section header 0
  EXPECT_FALSE(elf_program_header_table(extended_count.data(), extended_count.size()).has_value());
  // The detector accepts this header as x86, yet it has no ELF table, so a positive detection
  // alone does not promise one.
  const Bytes mach_o = mach_o_header(true, false, 0x01000007, 2);
  EXPECT_FALSE(elf_program_header_table(mach_o.data(), mach_o.size()).has_value());
}

// "Last" means the highest end in the file, not the last table entry: the case with two code
// segments lists the one ending at 0x2100 first. Flags of 7 show that the execute bit is tested by
// itself. In the overflow case 2^64 - 5 + 0x10 does not fit in 64 bits, and the result comes from
// the other segment, 0x20.
TEST(ExecutableFormat, CodeEndIsTheLastExecutableLoadSegment) {
  const struct {
    const char* what;
    std::vector<ElfSegment> segments;
    std::optional<uint64_t> end;
  } cases[] = {
      {"one code segment", {{kLoad, kRead, 0, 0x400}, {kLoad, kReadExecute, 0x400, 0x1000}}, 0x1400},
      // Older layouts: one read-execute segment from offset 0 holds the
      // headers, the code and the read-only data.
      {"code from the start", {{kLoad, kReadExecute, 0, 0x2345}, {kLoad, kReadWrite, 0x3000, 0x200}}, 0x2345},
      {"the later of two", {{kLoad, kReadExecute, 0x2000, 0x100}, {kLoad, kReadExecute, 0x400, 0x1000}}, 0x2100},
      {"execute flag among others", {{kLoad, 7, 0x100, 0x200}}, 0x300},
      {"executable but not loaded", {{kNote, kReadExecute, 0x100, 0x5000}, {kLoad, kReadExecute, 0x100, 0x200}}, 0x300},
      {"no code segment", {{kLoad, kRead, 0, 0x400}, {kLoad, kReadWrite, 0x400, 0x100}}, std::nullopt},
      {"end past 2^64", {{kLoad, kReadExecute, ~uint64_t{0} - 4, 0x10}, {kLoad, kReadExecute, 0, 0x20}}, 0x20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(code_end_of(ElfLayout{true, false, 2, 62, c.segments}), c.end);
  }
  // 32-bit offsets and sizes wrap in no case: they are added in 64 bits.
  EXPECT_EQ(code_end_of(ElfLayout{false, false, 2, 3, {{kLoad, kReadExecute, 0xFFFFFFF0u, 0x20}}}),
            std::optional<uint64_t>(0x100000010u));
}

TEST(ExecutableFormat, CodeEndNeedsTheWholeTable) {
  const ElfLayout layout = separate_code(true, false, 2, 62);
  const Bytes h = elf_headers(layout);
  // The table needs 280 bytes and gets 279. The code segment is the second entry and still
  // complete, but a table cut anywhere gives no answer rather than a partial one.
  EXPECT_FALSE(elf_code_end(h.data(), 64, h.data() + 64, h.size() - 65).has_value());
  // Here the table is whole and the header is one byte short of 64.
  EXPECT_FALSE(elf_code_end(h.data(), 63, h.data() + 64, h.size() - 64).has_value());
}

struct FileCase {
  const char* what;
  Bytes bytes;
  int32_t size;  // as the archive header gives it
  bool x86;
  // The segment end capped at size, or size itself when no end is found or the file is not x86
  // ELF. With code to 0x1400 and a size of 0x1000, the result is 0x1000.
  int32_t code_end;
};

TEST(ExecutableFormat, FileQueriesKeepThePosition) {
  const Bytes x86_64 = test::with_calls(elf_headers(separate_code(true, false, 2, 62)), 0x1800);
  // Only the table's offset changes, so the file still counts as x86 while its code end falls back
  // to the full size.
  Bytes phdrs_outside = x86_64;
  phdrs_outside[32] = 0x00, phdrs_outside[33] = 0x20;  // e_phoff 0x2000, past the end
  const FileCase cases[] = {
      {"x86-64 executable", x86_64, 0x1800, true, 0x1400},
      {"code past the size", x86_64, 0x1000, true, 0x1000},
      {"table past the end", phdrs_outside, 0x1800, true, 0x1800},
      {"aarch64", test::with_calls(elf_headers(separate_code(true, false, 2, 183)), 0x1800), 0x1800, false, 0x1800},
      {"Mach-O", test::with_calls(mach_o_header(true, false, 0x01000007, 2), 0x1800), 0x1800, true, 0x1800},
      {"MZ", test::with_calls({'M', 'Z'}, 0x1800), 0x1800, false, 0x1800},
      {"empty", {}, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* f = test::file_holding(c.bytes);
    // An offset of 3 is neither the start nor the end of these files, so a query that rewinds or
    // stops where it finished reading is caught. Seeking past the end of the empty file is
    // allowed, so the check holds there too.
    std::fseek(f, 3, SEEK_SET);
    EXPECT_EQ(file_is_x86_elf_or_mach_o(f), c.x86);
    EXPECT_EQ(std::ftell(f), 3);
    EXPECT_EQ(x86_elf_code_end(f, c.size), c.code_end);
    EXPECT_EQ(std::ftell(f), 3);
    std::fclose(f);
  }
}

}  // namespace
}  // namespace tolvu

/*
 * Parses ELF and Mach-O headers to tell whether a file is x86 code and, for ELF, where its
 * executable part ends. read_elf_header() turns the first bytes into an ElfHeader, or nothing if
 * they don't fit, and the ELF questions build on it. For the code end, elf_program_header_table()
 * says which bytes of the file to fetch, and elf_code_end() then scans them. These work on memory
 * alone; the two functions that take a FILE* do the reading and put its position back. No state is
 * kept between calls.
 */
#include "filters/executable_format.h"

#include <vector>

namespace tolvu {

namespace {

// ELF identification and header fields.
constexpr uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr uint8_t kElfClass32 = 1, kElfClass64 = 2;
constexpr uint8_t kElfLittleEndian = 1, kElfBigEndian = 2;
constexpr uint64_t kElfExecutable = 2, kElfSharedObject = 3;  // ET_EXEC, ET_DYN
constexpr uint64_t kElfMachine386 = 3, kElfMachineX86_64 = 62;
constexpr uint64_t kProgramHeaderExtendedCount = 0xFFFF;  // the count lives in section header 0
constexpr uint64_t kElfSegmentLoad = 1;                   // PT_LOAD
constexpr uint64_t kElfSegmentExecutable = 1;             // PF_X
// Real tables hold a dozen entries; a larger one is taken for damage.
constexpr uint64_t kMaxProgramHeaderTable = 65536;

// Mach-O header fields.
constexpr uint64_t kMachMagic32 = 0xFEEDFACE, kMachMagic64 = 0xFEEDFACF;
// The x86-64 number is the i386 one, 7, with the 64-bit flag 0x01000000 added.
constexpr uint64_t kMachCpuI386 = 7, kMachCpuX86_64 = 0x01000007;
constexpr uint64_t kMachExecutable = 2, kMachLibrary = 6, kMachBundle = 8;
constexpr size_t kMachHeader32Size = 28, kMachHeader64Size = 32;

// An unsigned field of width bytes at p, in the file's byte order.
uint64_t field(const uint8_t* p, int width, bool big_endian) {
  uint64_t x = 0;
  for (int i = 0; i < width; ++i) {
    // Takes the most significant byte first in either order: the little-endian bytes 34 12 are
    // read as 12, then 34, giving 0x1234.
    const uint8_t byte = p[big_endian ? i : width - 1 - i];
    x = (x << 8) | byte;
  }
  return x;
}

// What the ELF header says about the file's form and its program headers.
struct ElfHeader {
  bool is64 = false;
  bool big_endian = false;
  uint64_t type = 0;
  uint64_t machine = 0;
  uint64_t program_header_offset = 0;
  uint64_t program_header_entry_size = 0;
  uint64_t program_header_count = 0;
};

std::optional<ElfHeader> read_elf_header(const uint8_t* head, size_t n) {
  // Enough for the magic, class and byte order tested next; the full length can be checked only
  // once the class is known.
  if (n < 20) return std::nullopt;
  for (int i = 0; i < 4; ++i) {
    if (head[i] != kElfMagic[i]) return std::nullopt;
  }
  const uint8_t elf_class = head[4], data = head[5];
  if ((elf_class != kElfClass32 && elf_class != kElfClass64) || (data != kElfLittleEndian && data != kElfBigEndian)) {
    return std::nullopt;
  }
  ElfHeader h;
  h.is64 = elf_class == kElfClass64;
  h.big_endian = data == kElfBigEndian;
  if (n < (h.is64 ? 64u : 52u)) return std::nullopt;
  h.type = field(head + 16, 2, h.big_endian);
  h.machine = field(head + 18, 2, h.big_endian);
  // The entry point and both table offsets are 8 bytes wide in the 64-bit form and 4 in the 32-bit
  // one, which shifts all that follows. The entry size is thus at byte 54 (24 + 8 + 16 + 4 + 2) or
  // at byte 42 (24 + 4 + 8 + 4 + 2), and the count 2 bytes later.
  const int address = h.is64 ? 8 : 4;
  const uint8_t* after_entry = head + 24 + address;  // e_phoff follows e_entry
  h.program_header_offset = field(after_entry, address, h.big_endian);
  const uint8_t* sizes = after_entry + 2 * address + 4;             // past e_phoff, e_shoff, e_flags
  h.program_header_entry_size = field(sizes + 2, 2, h.big_endian);  // past e_ehsize
  h.program_header_count = field(sizes + 4, 2, h.big_endian);
  return h;
}

bool is_x86_elf(const ElfHeader& h) {
  return (h.type == kElfExecutable || h.type == kElfSharedObject) &&
         (h.machine == kElfMachine386 || h.machine == kElfMachineX86_64);
}

bool is_x86_mach_o(const uint8_t* head, size_t n) {
  if (n < 4) return false;
  bool big_endian = false;
  // The magic also reveals the byte order: CE FA ED FE matches when read as little-endian, FE ED
  // FA CE only on the second try.
  uint64_t magic = field(head, 4, big_endian);
  if (magic != kMachMagic32 && magic != kMachMagic64) {
    big_endian = true;
    magic = field(head, 4, big_endian);
    if (magic != kMachMagic32 && magic != kMachMagic64) return false;
  }
  const bool is64 = magic == kMachMagic64;
  if (n < (is64 ? kMachHeader64Size : kMachHeader32Size)) return false;
  const uint64_t cpu = field(head + 4, 4, big_endian);
  const uint64_t type = field(head + 12, 4, big_endian);
  return cpu == (is64 ? kMachCpuX86_64 : kMachCpuI386) &&
         (type == kMachExecutable || type == kMachLibrary || type == kMachBundle);
}

// The smallest entry that holds every field read from it.
uint64_t min_program_header_size(const ElfHeader& h) { return h.is64 ? 56 : 32; }

// Reads up to n bytes at offset; returns how many arrived.
size_t read_at(std::FILE* file, long offset, uint8_t* out, size_t n) {
  // A failed seek looks like an empty read, so callers need only check the count. The file
  // position moves; they restore it.
  if (std::fseek(file, offset, SEEK_SET) != 0) return 0;
  return std::fread(out, 1, n, file);
}

}  // namespace

bool is_x86_elf_or_mach_o(const uint8_t* head, size_t n) {
  const std::optional<ElfHeader> elf = read_elf_header(head, n);
  return elf ? is_x86_elf(*elf) : is_x86_mach_o(head, n);
}

std::optional<FileRange> elf_program_header_table(const uint8_t* head, size_t n) {
  const std::optional<ElfHeader> h = read_elf_header(head, n);
  if (!h || h->program_header_count == 0 || h->program_header_count == kProgramHeaderExtendedCount ||
      h->program_header_entry_size < min_program_header_size(*h)) {
    return std::nullopt;
  }
  const uint64_t size = h->program_header_count * h->program_header_entry_size;  // both below 2^16
  // Also bounds what x86_elf_code_end() allocates. A usual table is far smaller: 13 entries of 56
  // bytes make 728.
  if (size > kMaxProgramHeaderTable) return std::nullopt;
  return FileRange{h->program_header_offset, size};
}

// Does not look at the machine type, so a caller that wants x86 code must test that itself.
std::optional<uint64_t> elf_code_end(const uint8_t* head, size_t n, const uint8_t* table, size_t table_size) {
  const std::optional<FileRange> range = elf_program_header_table(head, n);
  if (!range || table_size < range->size) return std::nullopt;
  // Safe to dereference: a range is given only when this same header parsed.
  const ElfHeader h = *read_elf_header(head, n);
  std::optional<uint64_t> end;
  for (uint64_t i = 0; i < h.program_header_count; ++i) {
    // Steps by the file's own entry size, which may exceed the minimum. The table_size check above
    // keeps the last entry inside the table.
    const uint8_t* entry = table + i * h.program_header_entry_size;
    const bool be = h.big_endian;
    const uint64_t type = field(entry, 4, be);
    // The flags follow the type in 64-bit entries but come after the sizes in 32-bit ones, so the
    // offsets differ by more than field width.
    const uint64_t flags = h.is64 ? field(entry + 4, 4, be) : field(entry + 24, 4, be);
    const uint64_t offset = h.is64 ? field(entry + 8, 8, be) : field(entry + 4, 4, be);
    const uint64_t file_size = h.is64 ? field(entry + 32, 8, be) : field(entry + 16, 4, be);
    // An ELF segment whose end does not fit in 64 bits is damage, not code.
    if (type != kElfSegmentLoad || !(flags & kElfSegmentExecutable) || offset + file_size < offset) continue;
    // Segments need not be in file order, so the largest end is kept: 0x2000 + 0x300 gives 0x2300
    // and a later 0x1000 + 0x500 leaves it.
    if (!end || offset + file_size > *end) end = offset + file_size;
  }
  return end;
}

bool file_is_x86_elf_or_mach_o(std::FILE* file) {
  const long saved = std::ftell(file);
  uint8_t head[kExecutableHeadSize];
  // A file shorter than the buffer leaves its tail unset; n tells the parsers how far they may
  // read.
  const size_t n = read_at(file, 0, head, sizeof head);
  std::fseek(file, saved, SEEK_SET);
  return is_x86_elf_or_mach_o(head, n);
}

int32_t x86_elf_code_end(std::FILE* file, int32_t size) {
  const long saved = std::ftell(file);
  // Stays size unless every step below succeeds, so a damaged or foreign file counts as code to
  // its end.
  int32_t result = size;
  uint8_t head[kExecutableHeadSize];
  const size_t n = read_at(file, 0, head, sizeof head);
  const std::optional<ElfHeader> h = read_elf_header(head, n);
  const std::optional<FileRange> range = elf_program_header_table(head, n);
  // The order matters: size must be positive before it is cast, and offset at most size before the
  // subtraction, or either could wrap. With size 1000 and offset 900, a table of 112 bytes is
  // refused because 100 remain.
  if (h && is_x86_elf(*h) && range && size > 0 && range->offset <= static_cast<uint64_t>(size) &&
      range->size <= static_cast<uint64_t>(size) - range->offset) {
    std::vector<uint8_t> table(range->size);
    const size_t got = read_at(file, static_cast<long>(range->offset), table.data(), table.size());
    // A short read needs no test here: elf_code_end() gives nothing when got is below the table's
    // size.
    const std::optional<uint64_t> end = elf_code_end(head, n, table.data(), got);
    // Being below size also guarantees that the end fits in int32_t.
    if (end && *end < static_cast<uint64_t>(size)) result = static_cast<int32_t>(*end);
  }
  // ExeFilter::encode() calls this beside a scan that starts at the current position, in an order
  // C++ leaves open; restoring it makes either order work.
  std::fseek(file, saved, SEEK_SET);
  return result;
}

}  // namespace tolvu

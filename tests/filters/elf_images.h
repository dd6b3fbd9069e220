#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Hand-made ELF and Mach-O files for the detection and transform tests: a
// header, a program header table right after it, and a body of call
// instructions so that the x86 transform has something to rewrite.
namespace tolvu::test {

struct ElfSegment {
  uint32_t type = 1;   // PT_LOAD
  uint32_t flags = 5;  // PF_R | PF_X
  uint64_t offset = 0;
  uint64_t file_size = 0;
};

struct ElfLayout {
  bool is64 = true;
  bool big_endian = false;
  uint16_t type = 2;      // ET_EXEC
  uint16_t machine = 62;  // EM_X86_64
  std::vector<ElfSegment> segments;
};

inline void put_field(std::vector<uint8_t>& out, size_t at, uint64_t value, int width, bool big_endian) {
  for (int i = 0; i < width; ++i) {
    const int shift = 8 * (big_endian ? width - 1 - i : i);
    out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> shift);
  }
}

inline size_t elf_header_size(const ElfLayout& layout) { return layout.is64 ? 64 : 52; }
inline size_t program_header_size(const ElfLayout& layout) { return layout.is64 ? 56 : 32; }

// The header and its program header table, which starts right after it.
inline std::vector<uint8_t> elf_headers(const ElfLayout& layout) {
  const size_t header = elf_header_size(layout), entry = program_header_size(layout);
  std::vector<uint8_t> out(header + entry * layout.segments.size(), 0);
  const bool be = layout.big_endian;
  const int address = layout.is64 ? 8 : 4;
  out[0] = 0x7F, out[1] = 'E', out[2] = 'L', out[3] = 'F';
  out[4] = layout.is64 ? 2 : 1;
  out[5] = be ? 2 : 1;
  out[6] = 1;
  put_field(out, 16, layout.type, 2, be);
  put_field(out, 18, layout.machine, 2, be);
  put_field(out, 20, 1, 4, be);
  put_field(out, 24, 0x401000, address, be);                               // e_entry
  put_field(out, 24 + static_cast<size_t>(address), header, address, be);  // e_phoff
  const size_t sizes = 24 + 3 * static_cast<size_t>(address) + 4;          // e_ehsize
  put_field(out, sizes, header, 2, be);
  put_field(out, sizes + 2, entry, 2, be);
  put_field(out, sizes + 4, layout.segments.size(), 2, be);
  for (size_t i = 0; i < layout.segments.size(); ++i) {
    const ElfSegment& s = layout.segments[i];
    const size_t at = header + i * entry;
    put_field(out, at, s.type, 4, be);
    if (layout.is64) {
      put_field(out, at + 4, s.flags, 4, be);
      put_field(out, at + 8, s.offset, 8, be);
      put_field(out, at + 32, s.file_size, 8, be);
      put_field(out, at + 40, s.file_size, 8, be);
    } else {
      put_field(out, at + 4, s.offset, 4, be);
      put_field(out, at + 16, s.file_size, 4, be);
      put_field(out, at + 20, s.file_size, 4, be);
      put_field(out, at + 24, s.flags, 4, be);
    }
  }
  return out;
}

// A Mach-O header: magic in the given width and byte order, CPU and file type.
inline std::vector<uint8_t> mach_o_header(bool is64, bool big_endian, uint32_t cpu, uint32_t file_type) {
  std::vector<uint8_t> out(is64 ? 32 : 28, 0);
  put_field(out, 0, is64 ? 0xFEEDFACFu : 0xFEEDFACEu, 4, big_endian);
  put_field(out, 4, cpu, 4, big_endian);
  put_field(out, 12, file_type, 4, big_endian);
  return out;
}

// head followed by calls (E8 and a near displacement) to a few routines, up
// to size bytes in all.
inline std::vector<uint8_t> with_calls(std::vector<uint8_t> head, size_t size) {
  uint32_t seed = 2024;
  while (head.size() < size) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t target = 0x400 + 0x40 * ((seed >> 24) & 7);
    const auto next = static_cast<uint32_t>(head.size() + 5);
    const uint32_t displacement = target - next;
    const uint8_t call[] = {0xE8,
                            static_cast<uint8_t>(displacement),
                            static_cast<uint8_t>(displacement >> 8),
                            static_cast<uint8_t>(displacement >> 16),
                            static_cast<uint8_t>(displacement >> 24),
                            0x89,
                            static_cast<uint8_t>(0xC0 + (seed >> 29))};
    for (uint8_t byte : call) {
      if (head.size() < size) head.push_back(byte);
    }
  }
  return head;
}

}  // namespace tolvu::test

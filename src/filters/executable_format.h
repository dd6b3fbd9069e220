#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace tolvu {

// Recognises x86 machine code in the executable formats of Linux and macOS
// from their headers, so that such files get the x86 transform and model
// just as files starting with "MZ" do.

// Bytes from the start of a file that decide: a whole 64-bit ELF header,
// which also covers the 32-bit one and both Mach-O headers.
inline constexpr size_t kExecutableHeadSize = 64;

// head holds the first n bytes of a file. True for an ELF executable or
// shared object (ET_EXEC, ET_DYN) for x86 or x86-64, of either class and
// either byte order, with its whole header present; and for a Mach-O
// executable, library or bundle for x86-64 (64-bit header) or i386 (32-bit).
bool is_x86_elf_or_mach_o(const uint8_t* head, size_t n);

struct FileRange {
  uint64_t offset = 0;
  uint64_t size = 0;
};

// Where the program header table of the ELF file whose header head holds
// lies; none when head is no whole ELF header, the table is empty, its
// entries are shorter than their form, or it is implausibly large.
std::optional<FileRange> elf_program_header_table(const uint8_t* head, size_t n);

// The end (file offset plus size in the file) of the executable loadable
// ELF segment that ends last, read from table, the table_size bytes at the place
// elf_program_header_table gives; none when the table is cut short or has no
// such segment.
std::optional<uint64_t> elf_code_end(const uint8_t* head, size_t n, const uint8_t* table, size_t table_size);

// The same questions asked of an open file; both read from its start and
// leave its position where it was.
bool file_is_x86_elf_or_mach_o(std::FILE* file);
// An x86 ELF file's code end, at most size; size for every other file and
// whenever the headers cannot be read.
int32_t x86_elf_code_end(std::FILE* file, int32_t size);

}  // namespace tolvu

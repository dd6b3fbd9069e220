#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace tolvu::platform {

// What an archive keeps of a file besides its bytes.
struct FileAttributes {
  uint16_t mode = 0644;  // permission bits
  int64_t mtime_seconds = 0;
  uint32_t mtime_nanoseconds = 0;
};

// The attributes of an open file; false when the system cannot tell.
bool read_attributes(std::FILE* file, FileAttributes& out);

// Sets the permission bits and the modification time of an open file (on
// its descriptor, never on a path another process could swap); false when
// either could not be set. As tar does, the stored permission bits lose
// what the umask takes away unless the process runs as root; set-id bits
// are never set.
bool restore_attributes(std::FILE* file, const FileAttributes& attributes);

// The permission bits a restored file gets: the stored ones without set-id
// bits, less the umask's for anyone but root.
constexpr uint16_t restored_mode(uint16_t stored, uint16_t umask, bool root) {
  return static_cast<uint16_t>((stored & 0777) & (root ? 0777 : ~umask));
}

// The process's umask, read without changing it (0022 when the system does
// not say).
uint16_t current_umask();

}  // namespace tolvu::platform

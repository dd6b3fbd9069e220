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

// The permission bits a restored directory gets: a file's, and its sticky
// and setgid bits. Those make nothing run as anyone else: the sticky bit
// keeps a shared directory's names to their owners (without it a 1777
// directory would let anyone remove anyone's files), setgid gives new
// files the directory's group. A directory's setuid bit means nothing here
// and is dropped.
constexpr uint16_t restored_directory_mode(uint16_t stored, uint16_t umask, bool root) {
  return static_cast<uint16_t>(restored_mode(stored, umask, root) | (stored & 03000));
}

// The mode a directory is made with while a restore writes into it: its
// owner's bits in full (files go in), and nothing anyone else may write
// (nobody else puts a name in it before the stored mode is set). For a
// directory of the usual modes (0755, 0700) that is already its final
// mode, so a run cut short leaves it as it should be.
constexpr uint16_t directory_mode_while_restoring(uint16_t stored, uint16_t umask, bool root) {
  return static_cast<uint16_t>((restored_mode(stored, umask, root) & 0755) | 0700);
}

// The process's umask, read without changing it (0022 when the system does
// not say).
uint16_t current_umask();

}  // namespace tolvu::platform

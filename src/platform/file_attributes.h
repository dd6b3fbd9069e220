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

// Sets the permission bits and the modification time of a file; false when
// either could not be set.
bool restore_attributes(const std::string& path, const FileAttributes& attributes);

}  // namespace tolvu::platform

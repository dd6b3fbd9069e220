#pragma once
// Scratch directories for the fuzz entries: one base directory per process,
// a fresh one inside it for every input, removed afterwards.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tolvu::fuzz {

class Scratch {
 public:
  // A new, empty directory under the process's base directory.
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

  // Every entry below the base directory that is not below this scratch
  // directory (an extraction that wrote outside it), as paths relative to
  // the base; empty when there is none.
  std::vector<std::string> outside_writes() const;

 private:
  std::filesystem::path base_;
  std::filesystem::path path_;
};

// Writes bytes to a file; false when it cannot.
bool write_bytes(const std::string& path, const void* data, size_t size);
// The whole of a file; false when it cannot be read.
bool read_bytes(const std::string& path, std::string& bytes);

}  // namespace tolvu::fuzz

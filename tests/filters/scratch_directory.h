#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_directory.h"

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
namespace tolvu::test {

class ScratchDirectory : public tolvu::test_support::TempDirectory {
 public:
  const std::filesystem::path& path() const { return dir(); }
  std::string file(const std::string& name) const { return (dir() / name).string(); }

  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(dir() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<uint8_t> read(const std::string& name) const {
    std::ifstream in(dir() / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

}  // namespace tolvu::test

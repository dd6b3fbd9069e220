#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace tolvu::test_support {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away. The test helpers that need a
// scratch place (with or without a copy of the program) build on this one.
class TempDirectory {
 public:
  explicit TempDirectory(const std::string& prefix = "tolvu-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir_ = pattern;
  }
  ~TempDirectory() {
    std::error_code error;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(dir_, error);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace tolvu::test_support

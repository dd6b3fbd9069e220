#pragma once
#include <cstdio>
#include <string>

namespace tolvu::platform {

// An output written under a temporary name beside its final one and put in
// place only when complete, so that an interrupted or failed run leaves
// nothing behind. The final name is never replaced: if something appeared
// there meanwhile, commit fails.
class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile() { discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Opens the temporary file for writing; null (errno set) on failure.
  std::FILE* create(const std::string& final_path);
  // Closes the file and moves it to its final name; false (errno set) when
  // that fails, and the temporary file is removed.
  bool commit();
  // Closes and removes the temporary file, if any.
  void discard();

  const std::string& temp_path() const { return temp_path_; }

 private:
  std::string final_path_;
  std::string temp_path_;
  std::FILE* file_ = nullptr;
};

}  // namespace tolvu::platform

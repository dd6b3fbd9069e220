#pragma once
#include <cstdio>
#include <string>

namespace tolvu::platform {

// An output that gets its final name only when complete, so that an
// interrupted or failed run leaves nothing behind. Where the file system
// allows, it has no name at all until then (O_TMPFILE): even SIGKILL leaves
// nothing, and no directory walk meets it. Elsewhere it is written under a
// temporary name beside the final one. The final name is never replaced: if
// something appeared there meanwhile, commit fails.
class PendingFile {
 public:
  enum class Naming {
    unnamed_if_possible,  // no name until commit, else a temporary one
    temporary_name,       // always a temporary name (how it goes where O_TMPFILE is refused)
  };

  explicit PendingFile(Naming naming = Naming::unnamed_if_possible) : naming_(naming) {}
  ~PendingFile() { discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Opens the file for writing (and reading back what was written, which a
  // writer may check before it commits); null (errno set) on failure.
  std::FILE* create(const std::string& final_path);
  // Closes the file and gives it its final name; false (errno set, EEXIST
  // when the name is taken) when that fails, and nothing is left.
  bool commit();
  // Closes and removes the file, if any.
  void discard();

  // The temporary name; empty while the file has none.
  const std::string& temp_path() const { return temp_path_; }

 private:
  std::FILE* create_unnamed();
  std::FILE* create_named();

  Naming naming_;
  std::string final_path_;
  std::string temp_path_;
  std::FILE* file_ = nullptr;
};

}  // namespace tolvu::platform

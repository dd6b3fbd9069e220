/*
 * Gives each fuzz input its own directory, plus file helpers that report failure by return value.
 * A Scratch takes its number from the base's counter, giving s0, s1, s2 within one process. Its
 * destructor restores access before deleting the tree. Two Scratch objects alive at once would
 * list each other in outside_writes.
 */
#include "fuzz/entries/scratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tolvu::fuzz {

namespace {

// Made once per process under the system's temporary directory and removed
// when the process ends; every input's scratch directory sits inside it, so
// that anything else found there was written outside one.
class Base {
 public:
  Base() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "tolvu-fuzz-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern holds the real name only after this call.
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~Base() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  const std::filesystem::path& path() const { return path_; }
  uint64_t next() { return counter_++; }

 private:
  std::filesystem::path path_;
  uint64_t counter_ = 0;
};

Base& base() {
  static Base instance;
  return instance;
}

// Adds owner access to a directory before the increment descends into it, since without it the
// contents can be neither listed nor removed. Links are passed over: permissions would follow them
// and change their target.
void make_removable(const std::filesystem::path& path) {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   error);
    }
  }
}

}  // namespace

Scratch::Scratch() : base_(base().path()) {
  std::string name = "s";  // appended: g++ 12 warns falsely on "s" + std::to_string(...)
  name += std::to_string(base().next());
  path_ = base_ / name;
  std::filesystem::create_directory(path_);
}

Scratch::~Scratch() {
  std::error_code error;
  // The walk in make_removable does not visit its starting directory, so that one is opened up
  // here.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
  make_removable(path_);
  std::filesystem::remove_all(path_, error);
}

std::vector<std::string> Scratch::outside_writes() const {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(base_, error)) {
    if (entry.path() != path_) found.push_back(entry.path().lexically_relative(base_).string());
  }
  return found;
}

bool write_bytes(const std::string& path, const void* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = (size == 0 || std::fwrite(data, 1, size, file) == size);
  // fclose comes first so that a short write still closes the file; it also flushes, so its
  // failure counts.
  return std::fclose(file) == 0 && written;
}

bool read_bytes(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char block[1 << 14];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

}  // namespace tolvu::fuzz

#include "archive/input_files.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "platform/directory_walk.h"
#include "platform/output_file.h"
#include "platform/system_error.h"

namespace tolvu {

namespace {

// The name under which a file is stored: the name as given, less a leading
// "/" or "../" (as tar does), so that extraction can restore it where the
// user extracts. said_so makes the one line saying so appear once.
std::string stored_name(const std::string& name, bool& stripped) {
  size_t start = 0;
  for (;;) {
    if (name.compare(start, 1, "/") == 0) {
      start += 1;
    } else if (name.compare(start, 3, "../") == 0) {
      start += 3;
    } else if (name.compare(start, 2, "./") == 0 && start > 0) {
      start += 2;
    } else {
      break;
    }
    stripped = true;
  }
  return name.substr(start);
}

// As tar's --exclude: a pattern names a whole name ("dir/*.o") or any one
// component of it ("*.o", ".git").
bool excluded(const std::string& name, const std::vector<std::string>& exclude) {
  for (const std::string& pattern : exclude) {
    if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
    for (size_t start = 0; start < name.size();) {
      size_t end = name.find('/', start);
      if (end == std::string::npos) end = name.size();
      if (end > start && fnmatch(pattern.c_str(), name.substr(start, end - start).c_str(), 0) == 0) return true;
      start = end + 1;
    }
  }
  return false;
}

// The walk says "PATH: REASON, skipped"; for the user every input that is
// not stored reads the same way: "NAME: REASON" (the problem adds ", left
// out"), under the name as given (without the -C directory). Empty when the walk's path is one
// the patterns exclude.
std::string left_out_text(std::string message, const std::string& path, const std::string& name,
                          const std::vector<std::string>& exclude) {
  const std::string tail = ", skipped";
  if (message.size() >= tail.size() && message.compare(message.size() - tail.size(), tail.size(), tail) == 0) {
    message.resize(message.size() - tail.size());
  }
  if (message.compare(0, path.size(), path) == 0) message = name + message.substr(path.size());
  const size_t reason = message.rfind(": ");
  if (reason != std::string::npos && excluded(message.substr(0, reason), exclude)) return "";
  return message;
}

// As tar's "file is the archive; not dumped": storing the archive in
// itself would store a file still growing, and extraction would make it.
bool is_file(const struct stat& info, const FileIdentity& file) {
  return file.set && static_cast<uint64_t>(info.st_dev) == file.device &&
         static_cast<uint64_t>(info.st_ino) == file.inode;
}

}  // namespace

std::vector<std::string> expand_names(const std::vector<std::string>& names, const std::string& directory,
                                      const std::vector<std::string>& exclude, const FileIdentity& archive,
                                      ArchiveEvents* events, bool& left_out) {
  struct Found {
    std::string name;
    bool walked;
  };
  std::vector<Found> found;
  for (const std::string& name : names) {
    if (excluded(name, exclude)) continue;
    const std::string path = platform::path_in(directory, name);
    if (!platform::is_directory(path)) {
      struct stat info;
      if (stat(path.c_str(), &info) != 0) {
        if (events) events->problem(system_problem(ErrorCode::input_missing, name));
        left_out = true;
        continue;
      }
      if (is_file(info, archive)) {
        if (events) events->problem(make_problem(ErrorCode::input_is_archive, name));
        left_out = true;
        continue;
      }
      found.push_back({name, false});
      continue;
    }
    const platform::TreeWalk walk = platform::walk_tree(path);
    for (const std::string& message : walk.skipped) {
      const std::string text = left_out_text(message, path, name, exclude);
      if (text.empty()) continue;
      if (events) events->problem(make_problem(ErrorCode::input_skipped, text));
      left_out = true;
    }
    for (const std::string& file : walk.files) {
      std::string below = name + file.substr(path.size());
      if (excluded(below, exclude)) continue;
      struct stat info;
      if (archive.set && stat(file.c_str(), &info) == 0 && is_file(info, archive)) {
        if (events) events->problem(make_problem(ErrorCode::input_is_archive, below));
        left_out = true;
        continue;
      }
      found.push_back({std::move(below), true});
    }
  }
  // A list from find names each directory and then its files, so every
  // file would come twice; a name typed twice is still taken at its word.
  std::map<std::string, bool> seen;  // the path, and whether a walk first met it
  std::vector<std::string> expanded;
  for (Found& file : found) {
    const std::string key = std::filesystem::path(platform::path_in(directory, file.name)).lexically_normal().string();
    const auto [at, fresh] = seen.emplace(key, file.walked);
    if (!fresh && (file.walked || at->second)) continue;
    expanded.push_back(std::move(file.name));
  }
  return expanded;
}

std::vector<InputFile> expand_inputs(const std::vector<std::string>& names, const std::string& directory,
                                     const std::vector<std::string>& exclude, const FileIdentity& archive,
                                     ArchiveEvents* events, bool& left_out) {
  std::vector<InputFile> inputs;
  bool stripped = false;
  for (const std::string& name : expand_names(names, directory, exclude, archive, events, left_out)) {
    if (name.find_first_of("\r\n\x1a") != std::string::npos) {
      if (events) {
        events->problem(make_problem(ErrorCode::name_unstorable, name));
      }
      left_out = true;
      continue;
    }
    const std::string stored = stored_name(name, stripped);
    if (!platform::is_safe_relative_name(stored)) {
      if (events) events->problem(make_problem(ErrorCode::input_name_unsafe, name));
      left_out = true;
      continue;
    }
    inputs.push_back({platform::path_in(directory, name), stored});
  }
  if (stripped && events) events->info("Removing leading '/' and '../' from stored names");
  return inputs;
}

int64_t regular_file_size(const std::string& path) {
  std::FILE* file = platform::open_regular_file(path);
  if (!file) return -1;
  int64_t size = -1;
  if (fseeko(file, 0, SEEK_END) == 0) size = static_cast<int64_t>(ftello(file));
  std::fclose(file);
  return size;
}

}  // namespace tolvu

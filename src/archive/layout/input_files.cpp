#include "archive/layout/input_files.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>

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
                                      ArchiveEvents* events, bool& left_out, std::vector<FoundEntry>* entries) {
  struct Found {
    std::string name;
    platform::NodeType type;
  };
  std::vector<Found> found;
  for (const std::string& name : names) {
    if (excluded(name, exclude)) continue;
    const std::string path = platform::path_in(directory, name);
    const platform::NodeType type = platform::node_type(path);
    if (type != platform::NodeType::directory) {
      struct stat info;
      if (type == platform::NodeType::missing) {
        if (events) events->problem(system_problem(ErrorCode::input_missing, name));
        left_out = true;
        continue;
      }
      if (type == platform::NodeType::regular && stat(path.c_str(), &info) == 0 && is_file(info, archive)) {
        if (events) events->problem(make_problem(ErrorCode::input_is_archive, name));
        left_out = true;
        continue;
      }
      // Links and FIFOs are entries; a device or socket goes with the
      // files, whose reader says it is none.
      const bool entry = type == platform::NodeType::symbolic_link || type == platform::NodeType::fifo;
      found.push_back({name, entry ? type : platform::NodeType::regular});
      continue;
    }
    found.push_back({name, platform::NodeType::directory});
    const platform::TreeWalk walk = platform::walk_tree(path);
    for (const std::string& message : walk.skipped) {
      const std::string text = left_out_text(message, path, name, exclude);
      if (text.empty()) continue;
      if (events) events->problem(make_problem(ErrorCode::input_skipped, text));
      left_out = true;
    }
    // Files and entries in the walk's one order, by path.
    size_t e = 0;
    const auto entries_before = [&](const std::string* file) {
      for (; e < walk.entries.size() && (!file || walk.entries[e].path < *file); ++e) {
        std::string below = name + walk.entries[e].path.substr(path.size());
        if (!excluded(below, exclude)) found.push_back({std::move(below), walk.entries[e].type});
      }
    };
    for (const std::string& file : walk.files) {
      entries_before(&file);
      std::string below = name + file.substr(path.size());
      if (excluded(below, exclude)) continue;
      struct stat info;
      if (archive.set && stat(file.c_str(), &info) == 0 && is_file(info, archive)) {
        if (events) events->problem(make_problem(ErrorCode::input_is_archive, below));
        left_out = true;
        continue;
      }
      found.push_back({std::move(below), platform::NodeType::regular});
    }
    entries_before(nullptr);
  }
  // A list from find names each directory and then its files, so every
  // file would come twice; a name typed twice, or a file under a directory
  // also named, is one file all the same.
  std::set<std::string> seen;
  std::vector<std::string> expanded;
  for (Found& file : found) {
    std::string key = std::filesystem::path(platform::path_in(directory, file.name)).lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    if (!seen.insert(key).second) continue;
    if (file.type == platform::NodeType::regular) {
      expanded.push_back(std::move(file.name));
    } else if (entries) {
      entries->push_back({std::move(file.name), file.type});
    }
  }
  return expanded;
}

std::vector<InputFile> expand_inputs(const std::vector<std::string>& names, const std::string& directory,
                                     const std::vector<std::string>& exclude, const FileIdentity& archive,
                                     ArchiveEvents* events, bool& left_out, std::vector<InputEntry>* entries) {
  std::vector<InputFile> inputs;
  bool stripped = false;
  // The checks every stored name passes; false (said) when it is left out.
  const auto storable = [&](const std::string& name, std::string& stored) {
    if (name.find_first_of("\r\n\x1a") != std::string::npos) {
      if (events) events->problem(make_problem(ErrorCode::name_unstorable, name));
      left_out = true;
      return false;
    }
    stored = stored_name(name, stripped);
    if (!platform::is_safe_relative_name(stored)) {
      if (events) events->problem(make_problem(ErrorCode::input_name_unsafe, name));
      left_out = true;
      return false;
    }
    return true;
  };
  std::vector<FoundEntry> found;
  for (const std::string& name :
       expand_names(names, directory, exclude, archive, events, left_out, entries ? &found : nullptr)) {
    std::string stored;
    if (storable(name, stored)) inputs.push_back({platform::path_in(directory, name), stored});
  }
  for (FoundEntry& entry : found) {
    // "dir/" and "dir/." are the directory; "." or "/" named is where
    // extraction writes, not an entry of its own.
    std::string name = entry.name;
    for (bool trimmed = true; trimmed;) {
      trimmed = false;
      while (name.size() > 1 && name.back() == '/') name.pop_back(), trimmed = true;
      if (name.size() > 2 && name.compare(name.size() - 2, 2, "/.") == 0) name.resize(name.size() - 2), trimmed = true;
    }
    bool quiet = false;
    const std::string bare = stored_name(name, quiet);
    if (bare.empty() || bare == "." || bare == ".." || bare == "/") continue;
    std::string stored;
    if (storable(name, stored)) entries->push_back({platform::path_in(directory, entry.name), stored, entry.type});
  }
  if (stripped && events) events->info("Removing leading '/' and '../' from stored names");
  return inputs;
}

Problem input_open_problem(const std::string& stored, const std::string& path) {
  const int error = errno;
  struct stat info;
  if (error == EINVAL && lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    const char* now = S_ISFIFO(info.st_mode)   ? "a FIFO"
                      : S_ISDIR(info.st_mode)  ? "a directory"
                      : S_ISLNK(info.st_mode)  ? "a symbolic link"
                      : S_ISSOCK(info.st_mode) ? "a socket"
                                               : "a device";
    return make_problem(ErrorCode::input_unreadable, stored, 0, 0, 0,
                        std::string("no longer a regular file: ") + now + " now, put there since the files were found");
  }
  return system_problem(ErrorCode::input_unreadable, stored, error);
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

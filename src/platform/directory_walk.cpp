/*
 * Lists a directory tree without following the links inside it. walk reads one directory, sorts
 * its names, files each under one of the three lists of a shared TreeWalk and calls itself for
 * subdirectories; a failure becomes a message and the walk goes on. node_type classifies a single
 * path by the same lstat view.
 */
#include "platform/directory_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tolvu::platform {

namespace fs = std::filesystem;

namespace {

void walk(const std::string& directory, TreeWalk& found) {
  std::error_code error;
  std::vector<std::string> names;
  // All names are read before any recursion, so no directory handle stays open while deeper levels
  // are walked.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  // An error midway also drops the names read so far.
  if (error) {
    found.skipped.push_back(directory + ": " + error.message() + ", skipped");
    return;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = directory + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
      found.skipped.push_back(path + ": " + std::strerror(errno) + ", skipped");
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      found.entries.push_back({path, NodeType::symbolic_link});
    } else if (S_ISDIR(info.st_mode)) {
      // Added before its contents, so a parent precedes its children.
      found.entries.push_back({path, NodeType::directory});
      walk(path, found);
    } else if (S_ISREG(info.st_mode)) {
      found.files.push_back(path);
    } else if (S_ISFIFO(info.st_mode)) {
      found.entries.push_back({path, NodeType::fifo});
    } else {
      found.skipped.push_back(path + ": not a regular file, skipped");
    }
  }
}

}  // namespace

NodeType node_type(const std::string& path) {
  struct stat info;
  // Any lstat failure counts as missing, a denied lookup too.
  if (lstat(path.c_str(), &info) != 0) return NodeType::missing;
  if (S_ISREG(info.st_mode)) return NodeType::regular;
  if (S_ISDIR(info.st_mode)) return NodeType::directory;
  if (S_ISLNK(info.st_mode)) return NodeType::symbolic_link;
  if (S_ISFIFO(info.st_mode)) return NodeType::fifo;
  return NodeType::other;
}

TreeWalk walk_tree(const std::string& root) {
  TreeWalk found;
  // Paths are joined with "/", so trailing ones go first; a root of "/" itself is kept.
  std::string start = root;
  while (start.size() > 1 && start.back() == '/') start.pop_back();
  walk(start, found);
  return found;
}

bool is_directory(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace tolvu::platform

/*
 * Collects the regular files of a tree depth first. walk_tree resolves the root once, and walk
 * recurses with that resolved root for checking links, while the reported paths keep the root as
 * the caller wrote it. Failures become messages in the shared TreeWalk, so one unreadable part
 * does not stop the rest.
 */
#include "platform/directory_walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tolvu::platform {

namespace fs = std::filesystem;

namespace {

bool inside(const fs::path& root, const fs::path& path) {
  const std::string r = root.string();
  const std::string p = path.string();
  // With root /a/b, /a/b/c passes but /a/bc does not: the character after the prefix must be a
  // separator.
  return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

void walk(const fs::path& root_real, const std::string& directory, TreeWalk& found) {
  std::error_code error;
  std::vector<std::string> names;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  if (error) {
    // Names read before the error are dropped too, so a directory is never half listed.
    found.skipped.push_back(directory + ": " + error.message() + ", skipped");
    return;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = directory + "/" + name;
    // Looks at the link itself; a status that follows links would hide it from the test below.
    const fs::file_status link = fs::symlink_status(path, error);
    if (error) {
      found.skipped.push_back(path + ": " + error.message() + ", skipped");
      continue;
    }
    if (fs::is_symlink(link)) {
      const fs::path target = fs::canonical(path, error);
      if (error || !inside(root_real, target)) {
        found.skipped.push_back(path + ": symbolic link leading outside the tree, skipped");
      } else if (fs::is_regular_file(target, error)) {
        // Keeps the link's own path, not its target's.
        found.files.push_back(path);
      } else {
        found.skipped.push_back(path + ": symbolic link to a directory or special file, skipped");
      }
    } else if (fs::is_directory(link)) {
      // Only real directories are entered, so a link cycle cannot make the recursion endless.
      walk(root_real, path, found);
    } else if (fs::is_regular_file(link)) {
      found.files.push_back(path);
    } else {
      found.skipped.push_back(path + ": not a regular file, skipped");
    }
  }
}

}  // namespace

TreeWalk walk_tree(const std::string& root) {
  TreeWalk found;
  std::error_code error;
  const fs::path root_real = fs::canonical(root, error);
  if (error) {
    found.skipped.push_back(root + ": " + error.message() + ", skipped");
    return found;
  }
  std::string start = root;
  while (start.size() > 1 && start.back() == '/') start.pop_back();
  walk(root_real, start, found);
  return found;
}

bool is_directory(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace tolvu::platform

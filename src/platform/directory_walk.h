#pragma once
#include <string>
#include <vector>

namespace tolvu::platform {

// What walking one directory tree found.
struct TreeWalk {
  std::vector<std::string> files;     // regular files, as root + "/" + relative path, in sorted order
  std::vector<std::string> skipped;   // whole messages: links leading outside, special files, unreadable parts
};

// Every regular file below root, in a sorted, stable order (byte order of
// the names, depth first). A symbolic link is taken as the regular file it
// points to only when that file is inside the tree; links to directories,
// links that lead outside and anything that is not a regular file are
// skipped with a message.
TreeWalk walk_tree(const std::string& root);

// True when path names a directory (following links).
bool is_directory(const std::string& path);

}  // namespace tolvu::platform

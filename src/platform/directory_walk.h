#pragma once
#include <string>
#include <vector>

namespace tolvu::platform {

// What a name is, looked at without following a link.
enum class NodeType { regular, directory, symbolic_link, fifo, other, missing };

// lstat's view of path (a trailing '/' still leads through a link, as
// the system resolves it).
NodeType node_type(const std::string& path);

// Something a walk met that is not a regular file.
struct WalkEntry {
  std::string path;  // root + "/" + relative path
  NodeType type = NodeType::directory;
};

// What walking one directory tree found.
struct TreeWalk {
  std::vector<std::string> files;    // regular files, as root + "/" + relative path, in sorted order
  std::vector<WalkEntry> entries;    // directories below root, symbolic links and FIFOs, in the same order
  std::vector<std::string> skipped;  // whole messages: sockets, devices, unreadable parts
};

// Every regular file below root, in a sorted, stable order (byte order of
// the names, depth first), and every directory, symbolic link and FIFO. A
// link is never followed (a link to a directory is a link); sockets and
// devices are skipped with a message.
TreeWalk walk_tree(const std::string& root);

// True when path names a directory (following links).
bool is_directory(const std::string& path);

}  // namespace tolvu::platform

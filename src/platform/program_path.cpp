/*
 * Finds the running program through Linux's /proc, and cuts a directory off a path by its text
 * alone.
 */
#include "platform/program_path.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tolvu::platform {

std::string program_path() {
  std::error_code error;
#if defined(__linux__)
  auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return resolved.string();
#endif
  return std::string();
}

std::string directory_of(const std::string& path) {
  const auto cut = path.find_last_of('/');
  if (cut == std::string::npos) return path;
  // Keeps the separator: "/opt/tolvu" has its last one at 4, giving "/opt/".
  return path.substr(0, cut + 1);
}

}  // namespace tolvu::platform

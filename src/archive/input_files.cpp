#include "archive/input_files.h"

#include <cstdio>

#include "platform/directory_walk.h"
#include "platform/output_file.h"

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

}  // namespace

std::vector<InputFile> expand_inputs(const std::vector<std::string>& names, const std::string& directory,
                                     ArchiveEvents* events, bool& left_out) {
  std::vector<InputFile> given;
  for (const std::string& name : names) {
    const std::string path = platform::path_in(directory, name);
    if (!platform::is_directory(path)) {
      given.push_back({path, name});
      continue;
    }
    const platform::TreeWalk walk = platform::walk_tree(path);
    if (events) {
      for (const std::string& message : walk.skipped) events->info(message);
    }
    for (const std::string& found : walk.files) given.push_back({found, name + found.substr(path.size())});
  }
  std::vector<InputFile> inputs;
  bool stripped = false;
  for (InputFile& input : given) {
    if (input.stored.find_first_of("\r\n\x1a") != std::string::npos) {
      if (events) {
        events->problem(make_problem(ErrorCode::name_unstorable, input.stored));
      }
      left_out = true;
      continue;
    }
    const std::string stored = stored_name(input.stored, stripped);
    if (!platform::is_safe_relative_name(stored)) {
      if (events) events->problem(make_problem(ErrorCode::input_name_unsafe, input.stored));
      left_out = true;
      continue;
    }
    inputs.push_back({input.path, stored});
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

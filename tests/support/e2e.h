#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_directory.h"

namespace tolvu::testing {

// Output and exit code of one run of a shell command.
struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A scratch directory holding a private copy of the tolvu binary (and no
// dictionary directory unless one is added), removed at destruction.
class Sandbox : public test_support::TempDirectory {
 public:
  Sandbox();

  std::filesystem::path path(const std::string& name) const { return dir() / name; }

  // Runs "cd <dir> && ./tolvu <arguments>", with optional standard input.
  RunResult tolvu(const std::string& arguments, const std::string& input = "") const;
  // Runs an arbitrary shell command inside the sandbox directory.
  RunResult shell(const std::string& command, const std::string& input = "") const;

  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  void copy_in(const std::filesystem::path& source, const std::string& name = "") const;
};

using test_support::read_file;
std::filesystem::path shared_dir();
std::filesystem::path conformance_input(const std::string& name);
std::filesystem::path conformance_expected(const std::string& name);

}  // namespace tolvu::testing

/*
 * Runs the program as a user would, through a shell in a scratch directory, and hands back its
 * exit code and output. A test puts its inputs in place with write or copy_in, calls tolvu, which
 * adds the program's name and goes through shell, and then looks at the files with read. The
 * conformance paths point into the shared test data outside the sandbox.
 */
#include "support/e2e.h"

#include <unistd.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tolvu::testing {

namespace fs = std::filesystem;

fs::path shared_dir() { return fs::path(TOLVU_SHARED_DIR); }
fs::path conformance_input(const std::string& name) { return shared_dir() / "conformance" / "inputs" / name; }
fs::path conformance_expected(const std::string& name) { return shared_dir() / "conformance" / "expected" / name; }

Sandbox::Sandbox() : TempDirectory("tolvu-e2e") {
  fs::copy_file(TOLVU_BINARY, dir() / "tolvu");
  fs::permissions(dir() / "tolvu", fs::perms::owner_all, fs::perm_options::add);
}

RunResult Sandbox::shell(const std::string& command, const std::string& input) const {
  const auto out = dir() / ".stdout", err = dir() / ".stderr", in = dir() / ".stdin";
  write(".stdin", input);
  // The braces make the redirections cover a whole list such as "./tolvu a; ./tolvu b", not just
  // its last command.
  const std::string full = "cd '" + dir().string() + "' && { " + command + " ; } <'" + in.string() + "' >'" +
                           out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(full.c_str());
  RunResult result;
  // A shell ended by a signal has no exit code and gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file(out);
  result.err = read_file(err);
  // The captured streams are already in result, so their files can go and do not turn up when a
  // test lists the directory.
  std::error_code error;
  fs::remove(out, error);
  fs::remove(err, error);
  fs::remove(in, error);
  return result;
}

RunResult Sandbox::tolvu(const std::string& arguments, const std::string& input) const {
  return shell("./tolvu " + arguments, input);
}

void Sandbox::write(const std::string& name, const std::string& bytes) const {
  const auto target = dir() / name;
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << bytes;
}

std::string Sandbox::read(const std::string& name) const { return read_file(dir() / name); }

void Sandbox::copy_in(const fs::path& source, const std::string& name) const {
  // Unlike write, this makes no directories: one named in the target must exist.
  fs::copy_file(source, dir() / (name.empty() ? source.filename().string() : name),
                fs::copy_options::overwrite_existing);
}

}  // namespace tolvu::testing

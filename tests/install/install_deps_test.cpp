// tools/install_deps.sh on machines made of stand-ins: a PATH holding only
// the programs a case has (fakes that log how they are called), so that
// nothing is installed and every branch runs here: installing as root or
// through sudo, printing the command where it cannot, and doing nothing
// when everything is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace tolvu::testing {
namespace {

namespace fs = std::filesystem;

const std::string kScript = std::string(TOLVU_SOURCE_DIR) + "/tools/install_deps.sh";
const std::string kBuildPackages = "g++ cmake make pkg-config libxxhash-dev libsodium-dev";
const std::string kTestPackages = kBuildPackages + " libgtest-dev man-db groff-base";
const std::string kCiPackages = kTestPackages + " clang libclang-rt-dev";

// A program in the sandbox's bin/ that appends its name and arguments to
// calls.log, then runs body.
void fake(const Sandbox& box, const std::string& name, const std::string& body = "exit 0") {
  box.write("bin/" + name,
            "#!/bin/sh\necho \"" + name + " $*\" >> '" + box.path("calls.log").string() + "'\n" + body + "\n");
  fs::permissions(box.path("bin/" + name), fs::perms::owner_all, fs::perm_options::add);
}

// The real env and uname, whatever the case.
void link_real(const Sandbox& box) {
  const auto linked = box.shell("mkdir -p bin && for p in env uname; do ln -s \"$(command -v $p)\" bin/$p; done");
  ASSERT_EQ(linked.exit_code, 0) << linked.err;
}

RunResult run_script(const Sandbox& box, const std::string& mode) {
  return box.shell("b=$(command -v bash); PATH=\"$PWD/bin\" \"$b\" '" + kScript + "' " + mode);
}

TEST(InstallDeps, InstallsWhatIsMissingOrSaysHow) {
  const struct {
    const char* name;
    const char* mode;
    bool root;
    // "" (none), "works" or "asks" (wants a password).
    std::string sudo;
    bool apt_get;
    int exit_code;
    std::vector<std::string> calls;  // calls.log, in order
    std::string printed;             // on standard error
  } cases[] = {
      {"root",
       "build",
       true,
       "",
       true,
       0,
       {"apt-get update -qq", "apt-get install -y -qq " + kBuildPackages},
       "installing " + kBuildPackages},
      {"through sudo",
       "test",
       false,
       "works",
       true,
       0,
       {"sudo -n true", "sudo -n env DEBIAN_FRONTEND=noninteractive apt-get update -qq", "apt-get update -qq",
        "sudo -n env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq " + kTestPackages,
        "apt-get install -y -qq " + kTestPackages},
       "installing " + kTestPackages},
      {"sudo wants a password",
       "ci",
       false,
       "asks",
       true,
       1,
       {"sudo -n true"},
       "install them with: sudo apt-get install -y " + kCiPackages},
      {"no sudo", "build", false, "", true, 1, {}, "install them with: sudo apt-get install -y " + kBuildPackages},
      {"no apt-get", "test", true, "", false, 1, {}, "install them with: sudo apt-get install -y " + kTestPackages},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    link_real(box);
    fake(box, "id", c.root ? "echo 0" : "echo 1000");
    if (c.sudo == "works") fake(box, "sudo", "shift; [ \"$1\" = true ] && exit 0; exec \"$@\"");
    if (c.sudo == "asks") fake(box, "sudo", "exit 1");
    // The stand-in apt-get sees the environment the real one would.
    if (c.apt_get) fake(box, "apt-get", "[ \"$DEBIAN_FRONTEND\" = noninteractive ] || exit 9");
    const auto run = run_script(box, c.mode);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    EXPECT_NE(run.err.find(c.printed), std::string::npos) << run.err;
    std::string expected_log;
    for (const auto& call : c.calls) expected_log += call + "\n";
    // id is asked once at most; only the calls that matter are compared.
    std::string log = box.read("calls.log");
    for (size_t at; (at = log.find("id -u\n")) != std::string::npos;) log.erase(at, 6);
    EXPECT_EQ(log, expected_log);
  }
}

// A machine that has everything needs nothing done; one that lacks only the
// fuzzer runtime beside its clang gets only libclang-rt-dev.
TEST(InstallDeps, NamesOnlyWhatIsMissing) {
  const struct {
    const char* name;
    const char* mode;
    bool fuzzer_runtime;
    int exit_code;
    std::string printed;
  } cases[] = {
      {"build, all there", "build", false, 0, ""},
      {"ci, all there", "ci", true, 0, ""},
      {"ci, no fuzzer runtime", "ci", false, 1, "install them with: sudo apt-get install -y libclang-rt-dev\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    link_real(box);
    fake(box, "id", "echo 1000");
    for (const char* program : {"g++", "cmake", "make", "pkg-config", "man", "groff"}) fake(box, program);
    box.write("runtime.a", "");
    // clang prints the path of a runtime it has, the bare name otherwise.
    fake(box, "clang++", c.fuzzer_runtime ? "echo \"$PWD/runtime.a\"" : "echo libclang_rt.fuzzer-x86_64.a");
    const auto run = run_script(box, c.mode);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    if (c.printed.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.printed), std::string::npos) << run.err;
    }
  }
}

TEST(InstallDeps, RefusesAnUnknownMode) {
  Sandbox box;
  for (const char* mode : {"", "all", "Build"}) {
    const auto run = run_script(box, mode);
    EXPECT_EQ(run.exit_code, 2) << mode;
    EXPECT_NE(run.err.find("usage:"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tolvu::testing

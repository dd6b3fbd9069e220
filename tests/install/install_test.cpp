// The install rules of this build, run into a temporary prefix (directly and
// staged under DESTDIR): every file where it belongs and nothing else, the
// installed program finding its dictionaries under share/, and uninstall
// removing exactly what was installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "support/e2e.h"
#include "support/english_prose.h"

namespace tolvu::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = TOLVU_SOURCE_DIR;
const fs::path kManifest = fs::path(TOLVU_BUILD_DIR) / "install_manifest.txt";

// Built by appending: g++ 12 warns falsely about "'" + std::string&&.
std::string quoted(const fs::path& path) {
  std::string out = "'";
  out += path.string();
  out += '\'';
  return out;
}

// Installed path (relative to the prefix) -> the source file it copies; an
// empty source for the program, which the install may rewrite.
std::map<std::string, fs::path> expected_layout() {
  std::map<std::string, fs::path> layout = {
      {"bin/tolvu", ""},
      {"share/man/man1/tolvu.1", kSource / "doc/tolvu.1"},
      {"share/bash-completion/completions/tolvu", kSource / "tools/completion/tolvu.bash"},
      {"share/doc/tolvu/LICENSE", kSource / "LICENSE"},
      {"share/doc/tolvu/NOTICE", kSource / "NOTICE"},
      {"share/doc/tolvu/CHANGELOG.md", kSource / "CHANGELOG.md"},
  };
  for (const auto& entry : fs::directory_iterator(kSource / "TextFilter")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("wrt-") && name.ends_with(".dic")) layout["share/tolvu/TextFilter/" + name] = entry.path();
  }
  return layout;
}

std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

using test_support::english_prose;

// cmake --install writes the manifest into the build directory; the one a
// developer may have there is put back afterwards.
class KeepManifest {
 public:
  KeepManifest() : existed_(fs::exists(kManifest)), content_(existed_ ? read_file(kManifest) : "") {}
  ~KeepManifest() {
    std::error_code error;
    if (existed_) {
      std::ofstream(kManifest, std::ios::binary) << content_;
    } else {
      fs::remove(kManifest, error);
    }
  }

 private:
  bool existed_;
  std::string content_;
};

TEST(Install, LayoutDictionariesAndUninstall) {
  const auto layout = expected_layout();
  ASSERT_EQ(layout.size(), 9u) << "three dictionaries expected in TextFilter/";
  const struct {
    const char* name;
    // DESTDIR=<scratch>/stage, as packagers do, with a prefix that names a
    // directory of the scratch place that never exists: a broken uninstall
    // can then touch nothing outside it.
    bool staged;
  } cases[] = {{"prefix", false}, {"DESTDIR", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    KeepManifest keep;
    const fs::path stage = box.path("stage");
    const std::string prefix = box.path(c.staged ? "target" : "prefix").string();
    const fs::path root = c.staged ? stage / fs::path(prefix).relative_path() : fs::path(prefix);
    const std::string environment = c.staged ? "DESTDIR=" + quoted(stage) + " " : "env -u DESTDIR ";
    const auto install = box.shell(environment + TOLVU_CMAKE_COMMAND " --install " + quoted(TOLVU_BUILD_DIR) +
                                   " --prefix '" + prefix + "'");
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    fs::create_directories(box.path("build"));
    fs::copy_file(kManifest, box.path("build/install_manifest.txt"));

    // Every file in its place, copied unchanged, and nothing else.
    std::set<std::string> expected_files, expected_on_disk;
    for (const auto& [path, source] : layout) {
      expected_files.insert(path);
      expected_on_disk.insert(fs::relative(root / path, c.staged ? stage : root).string());
    }
    EXPECT_EQ(files_under(c.staged ? stage : root), expected_on_disk);
    for (const auto& [path, source] : layout) {
      if (!source.empty()) {
        EXPECT_EQ(read_file(root / path), read_file(source)) << path;
      }
    }
    const fs::path program = root / "bin/tolvu";
    EXPECT_FALSE(fs::is_symlink(program));
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
    // The manifest lists the files without DESTDIR, where they will live.
    std::set<std::string> listed;
    {
      std::ifstream manifest(box.path("build/install_manifest.txt"));
      for (std::string line; std::getline(manifest, line);) listed.insert(line);
    }
    std::set<std::string> expected_listed;
    for (const auto& path : expected_files) expected_listed.insert(prefix + "/" + path);
    EXPECT_EQ(listed, expected_listed);

    // The installed program, run as installed and through a link elsewhere,
    // finds the dictionaries under share/: the stored (-0) stream names the
    // main one, and the program restores the file.
    fs::create_directories(box.path("links"));
    fs::create_symlink(program, box.path("links/tolvu"));
    int run = 0;
    for (const fs::path& command : {program, box.path("links/tolvu")}) {
      const std::string work = "work" + std::to_string(++run);
      box.write(work + "/prose.txt", english_prose());
      fs::create_directories(box.path(work + "/out"));
      const auto compress = box.shell("cd " + work + " && " + quoted(command) + " -0 a.tlv prose.txt");
      ASSERT_EQ(compress.exit_code, 0) << compress.out << compress.err;
      EXPECT_NE(box.read(work + "/a.tlv").find(std::string("\x00\x07" "english", 9)), std::string::npos) << command;
      const auto extract = box.shell("cd " + work + "/out && " + quoted(command) + " ../a.tlv");
      ASSERT_EQ(extract.exit_code, 0) << extract.out << extract.err;
      EXPECT_EQ(box.read(work + "/out/prose.txt"), english_prose()) << command;
    }

    // make uninstall, given the build directory that holds the manifest,
    // removes the installed files and tolvu's own directories, and leaves the
    // shared directories and another program's file alone.
    box.write(fs::relative(root / "bin/other", box.dir()).string(), "another program");
    const auto uninstall = box.shell(environment + "make -s -C " + quoted(kSource) + " uninstall BUILD=" +
                                     quoted(box.path("build")));
    ASSERT_EQ(uninstall.exit_code, 0) << uninstall.out << uninstall.err;
    EXPECT_EQ(files_under(root), std::set<std::string>{"bin/other"});
    EXPECT_FALSE(fs::exists(root / "share/tolvu"));
    EXPECT_FALSE(fs::exists(root / "share/doc/tolvu"));
    EXPECT_TRUE(fs::is_directory(root / "share/man/man1"));
    EXPECT_TRUE(fs::is_directory(root / "bin"));
  }
}

TEST(Install, UninstallWithoutManifestFails) {
  Sandbox box;
  const auto run = box.shell(TOLVU_CMAKE_COMMAND " -DMANIFEST=missing/install_manifest.txt -P " +
                             quoted(kSource / "tools/uninstall.cmake"));
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("nothing was installed"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tolvu::testing

// The install rules of this build, run into a temporary prefix (directly and
// staged under DESTDIR): every file where it belongs and nothing else, the
// installed program finding its dictionaries under share/, uninstall
// removing exactly what was installed, and the embedding example built
// against the installed library through pkg-config, shared and static.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "support/e2e.h"
#include "support/english_prose.h"
#include "tolvu/version.h"

namespace tolvu::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = TOLVU_SOURCE_DIR;
const fs::path kManifest = fs::path(TOLVU_BUILD_DIR) / "install_manifest.txt";

// Before 1.0 every minor version may break the interface, so the soname
// carries it: libtolvu.so.0.9 for 0.9.x, libtolvu.so.1 for 1.x.
// Built by appending, as quoted() is.
std::string soname() {
  std::string name = "libtolvu.so.";
  name += std::to_string(TOLVU_VERSION_MAJOR);
  if (TOLVU_VERSION_MAJOR == 0) {
    name += '.';
    name += std::to_string(TOLVU_VERSION_MINOR);
  }
  return name;
}

// Built by appending: g++ 12 warns falsely about "'" + std::string&&.
std::string quoted(const fs::path& path) {
  std::string out = "'";
  out += path.string();
  out += '\'';
  return out;
}

// Installed path (relative to the prefix) -> the source file it copies; an
// empty source for what the build makes (the program and the libraries,
// which the install may rewrite, and the generated files).
std::map<std::string, fs::path> expected_layout() {
  std::map<std::string, fs::path> layout = {
      {"bin/tolvu", ""},
      {"lib/libtolvu.a", ""},
      {"lib/libtolvu.so", ""},
      {"lib/" + soname(), ""},
      {"lib/libtolvu.so." TOLVU_VERSION_STRING, ""},
      {"lib/pkgconfig/tolvu.pc", ""},
      {"include/tolvu/version.h", ""},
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
  for (const auto& entry : fs::directory_iterator(kSource / "include/tolvu")) {
    if (entry.path().extension() == ".h") layout["include/tolvu/" + entry.path().filename().string()] = entry.path();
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
  ASSERT_EQ(std::count_if(layout.begin(), layout.end(),
                          [](const auto& entry) { return entry.first.starts_with("share/tolvu/TextFilter/"); }),
            3)
      << "three dictionaries expected in TextFilter/";
  ASSERT_TRUE(layout.contains("include/tolvu/archive.h"));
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
    // The shared library under its full version, reached through the soname
    // (what programs load) and the bare name (what the linker takes).
    const fs::path lib = root / "lib";
    EXPECT_TRUE(fs::is_regular_file(lib / "libtolvu.so." TOLVU_VERSION_STRING));
    EXPECT_FALSE(fs::is_symlink(lib / "libtolvu.so." TOLVU_VERSION_STRING));
    EXPECT_TRUE(fs::is_symlink(lib / soname()));
    EXPECT_TRUE(fs::is_symlink(lib / "libtolvu.so"));
    EXPECT_EQ(fs::canonical(lib / "libtolvu.so"), fs::canonical(lib / "libtolvu.so." TOLVU_VERSION_STRING));
    EXPECT_EQ(fs::canonical(lib / soname()), fs::canonical(lib / "libtolvu.so." TOLVU_VERSION_STRING));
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
      EXPECT_NE(box.read(work + "/a.tlv")
                    .find(std::string("\x00\x07"
                                      "english",
                                      9)),
                std::string::npos)
          << command;
      const auto extract = box.shell("cd " + work + "/out && " + quoted(command) + " ../a.tlv");
      ASSERT_EQ(extract.exit_code, 0) << extract.out << extract.err;
      EXPECT_EQ(box.read(work + "/out/prose.txt"), english_prose()) << command;
      // The words of tests/cli/run_words_test.cpp, said by the installed
      // program as well.
      const struct {
        std::string arguments;
        int exit_code;
        bool on_out;
        std::string text;
      } rows[] = {
          {"-l a.tlv --version 2", 1, false, "to read a version of the archive write --at=V"},
          {"-l --at=1 a.tlv prose.txt", 0, true, "1 file, level 0"},
          {"-l a.tlv nothere", 1, false, "nothere: not in the archive"},
          {"smal.tlv < /dev/null", 1, false, "smal.tlv: no such archive"},
          {"-0 a.tlv prose.txt", 1, false, "tolvu -u a.tlv prose.txt"},
          {"-C out a.tlv prose.txt", 0, true, "1 file, "},
      };
      for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments);
        const auto said = box.shell("cd " + work + " && " + quoted(command) + " " + row.arguments);
        EXPECT_EQ(said.exit_code, row.exit_code) << said.out << said.err;
        EXPECT_NE((row.on_out ? said.out : said.err).find(row.text), std::string::npos) << said.out << said.err;
      }
    }

    // make uninstall, given the build directory that holds the manifest,
    // removes the installed files and tolvu's own directories, and leaves the
    // shared directories and another program's file alone.
    box.write(fs::relative(root / "bin/other", box.dir()).string(), "another program");
    const auto uninstall = box.shell(environment + "make -s -C " + quoted(kSource) +
                                     " uninstall BUILD=" + quoted(box.path("build")));
    ASSERT_EQ(uninstall.exit_code, 0) << uninstall.out << uninstall.err;
    EXPECT_EQ(files_under(root), std::set<std::string>{"bin/other"});
    EXPECT_FALSE(fs::exists(root / "share/tolvu"));
    EXPECT_FALSE(fs::exists(root / "share/doc/tolvu"));
    EXPECT_FALSE(fs::exists(root / "include/tolvu"));
    EXPECT_TRUE(fs::is_directory(root / "lib/pkgconfig"));
    EXPECT_TRUE(fs::is_directory(root / "share/man/man1"));
    EXPECT_TRUE(fs::is_directory(root / "bin"));
  }
}

// Installs under the component every rule has (no COMPONENT given), so
// that cmake writes install_manifest_Unspecified.txt, which no other test
// reads: LayoutDictionariesAndUninstall may run at the same time.
class ComponentInstall {
 public:
  ComponentInstall(const Sandbox& box, const std::string& prefix)
      : manifest_(fs::path(TOLVU_BUILD_DIR) / "install_manifest_Unspecified.txt") {
    result_ = box.shell("env -u DESTDIR " TOLVU_CMAKE_COMMAND " --install " + quoted(TOLVU_BUILD_DIR) +
                        " --component Unspecified --prefix " + quoted(fs::path(prefix)));
  }
  ~ComponentInstall() {
    std::error_code error;
    fs::remove(manifest_, error);
  }
  const RunResult& result() const { return result_; }

 private:
  fs::path manifest_;
  RunResult result_;
};

// What a user of the installed tree does: pkg-config finds the library and
// its headers (nothing of src/), the example compiles with this build's
// compiler and flags and runs, linked to libtolvu.so and to libtolvu.a, and
// its archive is the one the program writes at the same level.
TEST(Install, EmbeddingExampleBuildsAgainstInstalledLibrary) {
  Sandbox box;
  const fs::path prefix = box.path("prefix");
  {
    const ComponentInstall install(box, prefix.string());
    ASSERT_EQ(install.result().exit_code, 0) << install.result().out << install.result().err;
  }
  const fs::path lib = prefix / "lib";
  const std::string pkg_config = "PKG_CONFIG_PATH=" + quoted(lib / "pkgconfig") + " pkg-config ";
  const std::string compiler = quoted(TOLVU_CXX_COMPILER) + " " TOLVU_CXX_FLAGS " -std=c++20 -Wall -Wextra ";

  const auto version = box.shell(pkg_config + "--modversion tolvu");
  ASSERT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out, TOLVU_VERSION_STRING "\n");

  // The public header brings the version with it.
  box.write("version.cpp", "#include <cstdio>\n#include <tolvu/archive.h>\n"
                           "int main() { std::printf(\"%d.%d.%d %d %s\", TOLVU_VERSION_MAJOR, TOLVU_VERSION_MINOR, "
                           "TOLVU_VERSION_PATCH, TOLVU_VERSION_NUMBER, TOLVU_VERSION_STRING); }\n");
  const auto build_version = box.shell(compiler + "version.cpp -o version $(" + pkg_config + "--cflags tolvu)");
  ASSERT_EQ(build_version.exit_code, 0) << build_version.out << build_version.err;
  const auto printed = box.shell("./version");
  EXPECT_EQ(printed.out,
            std::string(TOLVU_VERSION_STRING " ") +
                std::to_string(TOLVU_VERSION_MAJOR * 10000 + TOLVU_VERSION_MINOR * 100 + TOLVU_VERSION_PATCH) +
                " " TOLVU_VERSION_STRING);

  // The program's archive of the same file at the example's level.
  const fs::path fixtures = kSource / "tests/fixtures";
  const std::string image = "images/rose-64x48.pgm";
  const auto reference = box.shell("cd " + quoted(fixtures) + " && " + quoted(box.path("tolvu")) + " -2 " +
                                   quoted(box.path("reference.tlv")) + " " + image);
  ASSERT_EQ(reference.exit_code, 0) << reference.out << reference.err;

  const fs::path example = kSource / "examples/embed.cpp";
  const struct {
    const char* name;
    std::string link;         // after the source file
    std::string environment;  // for the run
    bool loads_shared;        // libtolvu.so among the program's needs
  } cases[] = {
      // The two ways README gives to run against a prefix the loader does
      // not search: the run path, and LD_LIBRARY_PATH.
      {"shared", "$(" + pkg_config + "--cflags --libs tolvu) -Wl,-rpath,$(" + pkg_config + "--variable=libdir tolvu)",
       "env -u LD_LIBRARY_PATH ", true},
      {"shared-library-path", "$(" + pkg_config + "--cflags --libs tolvu)", "LD_LIBRARY_PATH=" + quoted(lib) + " ",
       true},
      // -Bstatic makes -ltolvu (and libxxhash, libsodium) take the .a beside the .so.
      {"static",
       "$(" + pkg_config + "--cflags tolvu) -Wl,-Bstatic $(" + pkg_config + "--static --libs tolvu) -Wl,-Bdynamic",
       "env -u LD_LIBRARY_PATH ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = std::string("embed-") + c.name;
    const auto build = box.shell(compiler + quoted(example) + " -o " + program + " " + c.link);
    ASSERT_EQ(build.exit_code, 0) << build.out << build.err;
    const auto needed = box.shell("readelf -d " + program);
    ASSERT_EQ(needed.exit_code, 0) << needed.err;
    EXPECT_EQ(needed.out.find("[" + soname() + "]") != std::string::npos, c.loads_shared) << needed.out;

    // The example compresses and then compares the file, which is there.
    const fs::path archive = box.path(program + ".tlv");
    const auto run = box.shell("cd " + quoted(fixtures) + " && " + c.environment + quoted(box.path(program)) + " " +
                               quoted(archive) + " " + image);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(image + ": "), std::string::npos) << run.out;
    EXPECT_EQ(read_file(archive), box.read("reference.tlv"));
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

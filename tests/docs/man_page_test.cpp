// The manual page renders without a warning from the formatters that are
// installed, and documents every option the program's usage text lists.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "support/e2e.h"
#include "support/troff.h"

namespace tolvu::testing {
namespace {

const std::string kManPage = TOLVU_SOURCE_DIR "/doc/tolvu.1";

bool installed(const Sandbox& box, const std::string& program) {
  return box.shell("command -v " + program + " >/dev/null 2>&1").exit_code == 0;
}

TEST(ManPage, RendersWithoutWarnings) {
  Sandbox box;
  // man -l formats through groff at the terminal's width; a fixed width keeps
  // "cannot break line" warnings from depending on the terminal.
  const struct {
    const char* program;
    std::string command;
  } formatters[] = {
      {"groff", "groff -man -ww -z '" + kManPage + "'"},
      {"man", "MANWIDTH=80 man --warnings -l '" + kManPage + "' >/dev/null"},
  };
  int run = 0;
  for (const auto& formatter : formatters) {
    if (!installed(box, formatter.program)) continue;
    ++run;
    const auto result = box.shell(formatter.command);
    EXPECT_EQ(result.exit_code, 0) << formatter.command;
    EXPECT_EQ(result.err, "") << formatter.command;
  }
  if (run == 0) GTEST_SKIP() << "neither groff nor man is installed (.ci/run installs man-db)";
}

// Options as the usage text writes them ("-T N, --threads=N", "-0 ... -9")
// and as the page writes them in troff ("\-T", "\-\-threads=").
std::set<std::string> options_in(const std::string& text) {
  // (std::regex would do, but g++ 12 warns falsely inside it under the
  // sanitizers.)
  const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  std::set<std::string> found;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '-') continue;
    const char before = at == 0 ? ' ' : text[at - 1];
    if (!std::isspace(static_cast<unsigned char>(before)) && std::string(",[(|").find(before) == std::string::npos) {
      continue;
    }
    size_t end = at + 1;
    if (end < text.size() && text[end] == '-') ++end;
    if (end >= text.size() || !alnum(text[end])) continue;
    ++end;
    while (end < text.size() && (std::isalpha(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
    found.insert(text.substr(at, end - at));
    at = end - 1;
  }
  return found;
}

TEST(ManPage, DocumentsEveryOptionOfTheUsageText) {
  Sandbox box;
  const auto help = box.tolvu("--help");
  if (help.exit_code != 0) GTEST_SKIP() << "this build of the program has no --help";
  const std::string page = test_support::troff_unescaped(read_file(kManPage));
  const auto documented = options_in(page);
  const auto listed = options_in(help.out + help.err);
  ASSERT_TRUE(listed.count("--help")) << "no options found in the usage text:\n" << help.out << help.err;
  for (const auto& option : listed) EXPECT_TRUE(documented.count(option)) << option << " is not in doc/tolvu.1";
}

}  // namespace
}  // namespace tolvu::testing

// The options the parser knows, against what tells users of them: the usage
// text, the manual page and the completion script each name every one.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "support/e2e.h"
#include "support/troff.h"

namespace tolvu::testing {
namespace {

// The option as a word of its own: "--threads" in "--threads=N" or
// "-T N," but not in "--threads-x", "--versions" for "--version", or "x-T".
bool names(const std::string& text, const std::string& option) {
  const auto part_of_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; };
  for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
    const char before = at == 0 ? ' ' : text[at - 1];
    const size_t end = at + option.size();
    const bool starts = std::isspace(static_cast<unsigned char>(before)) ||
                        std::string(",[(|\"").find(before) != std::string::npos;
    if (starts && (end == text.size() || !part_of_name(text[end]))) return true;
  }
  return false;
}

TEST(Options, EveryOneIsInTheUsageTextTheManualPageAndTheCompletionScript) {
  Sandbox box;
  const auto help = box.tolvu("--help");
  ASSERT_EQ(help.exit_code, 0) << help.err;
  const std::string page = test_support::troff_unescaped(read_file(TOLVU_SOURCE_DIR "/doc/tolvu.1"));
  const std::string completion = read_file(TOLVU_SOURCE_DIR "/tools/completion/tolvu.bash");
  const auto options = known_options();
  ASSERT_GT(options.size(), 30u);
  for (const std::string& option : options) {
    EXPECT_TRUE(names(help.out, option)) << option << " is not in --help";
    EXPECT_TRUE(names(page, option)) << option << " is not in doc/tolvu.1";
    EXPECT_TRUE(names(completion, option)) << option << " is not offered by tools/completion/tolvu.bash";
  }
}

}  // namespace
}  // namespace tolvu::testing

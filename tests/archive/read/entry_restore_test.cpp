#include "archive/read/entry_restore.h"

#include <gtest/gtest.h>

namespace tolvu {
namespace {

// As tar says of them: a link whose text is absolute or climbs above the
// directory extracted to, counted from where the link is.
TEST(EntryRestore, LinksThatLeaveTheTree) {
  const struct {
    const char* name;
    const char* target;
    bool leaves;
  } rows[] = {
      {"l", "file", false},        {"l", "/etc/passwd", true},    {"l", "..", true},
      {"d/l", "..", false},        {"d/l", "../..", true},        {"d/l", "../d/../x", false},
      {"d/l", "../../d", true},    {"d/./e/l", "../../x", false}, {"d/l", "./././..", false},
      {"d/l", "x/../../..", true}, {"d//e/l", "../../f", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(link_leaves_tree(row.name, row.target), row.leaves) << row.name << " -> " << row.target;
  }
}

}  // namespace
}  // namespace tolvu

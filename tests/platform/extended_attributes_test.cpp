/*
 * Checks which extended attribute names are kept and which need root, then sets two attributes on
 * a real file and looks at how the outcome is divided into failed and skipped.
 */
#include "platform/extended_attributes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "support/temp_directory.h"

namespace tolvu::platform {
namespace {

TEST(ExtendedAttributeNames, WhichAreKeptAndWhichNeedRoot) {
  struct Row {
    const char* name;
    bool kept;
    bool needs_root;
  };
  // The two answers are independent: security.selinux needs root yet is not kept, and
  // system.nfs4_acl is neither.
  const Row rows[] = {
      {"user.comment", true, false},
      {"system.posix_acl_access", true, false},
      {"system.posix_acl_default", true, false},
      {"system.nfs4_acl", false, false},
      {"trusted.overlay.opaque", true, true},
      {"security.capability", true, true},
      {"security.selinux", false, true},
      {"bogus.x", false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(attribute_kept(row.name), row.kept) << row.name;
    EXPECT_EQ(attribute_needs_root(row.name), row.needs_root) << row.name;
  }
}

// Said apart: what only root may set (not tried for anyone else), and what
// failed with the system's reason.
TEST(ExtendedAttributeNames, WhatIsNotSetIsSaid) {
  test_support::TempDirectory dir("tolvu-xattr-set");
  const int fd = open((dir.dir() / "f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  AttributesSet set;
  // Linux has no bogus namespace, so that name fails even for root. With exactly one failure
  // allowed, root must succeed in setting trusted.t, while anyone else must find it in skipped.
  set_extended_attributes(fd, {{"bogus.x", "1"}, {"trusted.t", "2"}}, set);
  ASSERT_EQ(set.failed.size(), 1u);
  EXPECT_EQ(set.failed[0].first, "bogus.x");
  EXPECT_NE(set.failed[0].second, 0);
  EXPECT_EQ(set.skipped, geteuid() == 0 ? std::vector<std::string>{} : std::vector<std::string>{"trusted.t"});
  std::vector<ExtendedAttribute> read;
  std::vector<std::string> too_long;
  EXPECT_TRUE(read_extended_attributes(fd, read, too_long));
  close(fd);
}

}  // namespace
}  // namespace tolvu::platform

#pragma once
// Extended attributes of an open file or directory (POSIX ACLs among
// them, as system.posix_acl_access and system.posix_acl_default), read and
// set on its descriptor, never by a path another process could swap.
#include <cstddef>
#include <string>
#include <vector>

namespace tolvu::platform {

struct ExtendedAttribute {
  std::string name;   // with its namespace ("user.comment"); no NUL
  std::string value;  // bytes
  friend bool operator==(const ExtendedAttribute&, const ExtendedAttribute&) = default;
};

// Longest name and value an archive keeps (the kernel's own limits for a
// name, and for a value on most file systems).
inline constexpr size_t kLongestAttributeName = 255;
inline constexpr size_t kLongestAttributeValue = 65536;

// Whether an attribute of this name is kept: user.*, the two POSIX ACLs,
// trusted.* and security.* but security.selinux (a label the policy of the
// machine a file lands on gives it, not the file's own).
bool attribute_kept(const std::string& name);

// Whether only root may set it (trusted.*, security.*): as anyone else it
// is said and skipped, not a failure.
bool attribute_needs_root(const std::string& name);

// The kept attributes of descriptor fd, sorted by name; false (errno set)
// when the list could not be read. A file system without extended
// attributes gives none. too_long gets the names of attributes left out
// for a name or value past the limits above.
bool read_extended_attributes(int fd, std::vector<ExtendedAttribute>& out, std::vector<std::string>& too_long);

// What became of the attributes given to a restored file or directory
// besides those set.
struct AttributesSet {
  std::vector<std::string> skipped;                 // only root may set them, and this is not root: not tried
  std::vector<std::pair<std::string, int>> failed;  // name, errno
};

// Sets the attributes on descriptor fd (after its owner, which takes
// security.capability away, and before its mode).
void set_extended_attributes(int fd, const std::vector<ExtendedAttribute>& attributes, AttributesSet& out);

}  // namespace tolvu::platform

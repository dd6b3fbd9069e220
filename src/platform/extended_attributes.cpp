/*
 * Reads the extended attributes of an open file into a list sorted by name, and sets such a list
 * on another descriptor. Two name tests steer this: one picks what is read, the other what only
 * root tries to set.
 */
#include "platform/extended_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tolvu::platform {

namespace {

bool starts_with(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

}  // namespace

bool attribute_kept(const std::string& name) {
  // Tested first, because the "security." prefix below would accept it.
  if (name == "security.selinux") return false;
  return starts_with(name, "user.") || name == "system.posix_acl_access" || name == "system.posix_acl_default" ||
         starts_with(name, "trusted.") || starts_with(name, "security.");
}

bool attribute_needs_root(const std::string& name) {
  return starts_with(name, "trusted.") || starts_with(name, "security.");
}

// On false, out may hold some of the attributes, unsorted; too_long is added to, not cleared.
bool read_extended_attributes(int fd, std::vector<ExtendedAttribute>& out, std::vector<std::string>& too_long) {
  out.clear();
  std::vector<char> names;
  // The list may grow between asking its size and reading it: ask again.
  for (int attempt = 0;; ++attempt) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP) return true;
      return false;
    }
    names.resize(static_cast<size_t>(size));
    // A size of 0 would turn this call into another size query, so an empty list skips it.
    const ssize_t got = size == 0 ? 0 : flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    // ERANGE means the list outgrew the buffer; the fourth such failure gives up.
    if (errno != ERANGE || attempt == 3) return false;
  }
  std::vector<char> value;
  for (size_t at = 0; at < names.size();) {
    // Each name ends in a zero byte: if the first is "user.a", end is 6 and the next name starts
    // at 7.
    const size_t end = std::find(names.begin() + static_cast<std::ptrdiff_t>(at), names.end(), '\0') - names.begin();
    std::string name(names.data() + at, end - at);
    at = end + 1;
    if (name.empty() || !attribute_kept(name)) continue;
    if (name.size() > kLongestAttributeName) {
      too_long.push_back(std::move(name));
      continue;
    }
    // The spare byte lets a value one over the limit be read and caught by its length; a longer
    // one fails with ERANGE.
    value.resize(kLongestAttributeValue + 1);
    const ssize_t got = fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got < 0) {
      // Gone since it was listed: nothing to keep.
      if (errno == ENODATA) continue;
      if (errno == ERANGE) {
        too_long.push_back(std::move(name));
        continue;
      }
      return false;
    }
    if (static_cast<size_t>(got) > kLongestAttributeValue) {
      too_long.push_back(std::move(name));
      continue;
    }
    out.push_back({std::move(name), std::string(value.data(), static_cast<size_t>(got))});
  }
  std::sort(out.begin(), out.end(),
            [](const ExtendedAttribute& a, const ExtendedAttribute& b) { return a.name < b.name; });
  return true;
}

void set_extended_attributes(int fd, const std::vector<ExtendedAttribute>& attributes, AttributesSet& out) {
  const bool root = geteuid() == 0;
  for (const ExtendedAttribute& attribute : attributes) {
    if (attribute_needs_root(attribute.name) && !root) {
      out.skipped.push_back(attribute.name);
      continue;
    }
    if (fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0) != 0) {
      // Later attributes are still tried; EIO stands in so that a failure never carries code 0.
      out.failed.push_back({attribute.name, errno ? errno : EIO});
    }
  }
}

}  // namespace tolvu::platform

#include "platform/file_owner.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tolvu::platform {

namespace {

// The buffer getpw*_r and getgr*_r want, grown while they say it is short.
template <typename Lookup>
bool looked_up(Lookup lookup) {
  std::vector<char> buffer(1024);
  for (;;) {
    const int error = lookup(buffer);
    if (error != ERANGE || buffer.size() >= (size_t{1} << 20)) return error == 0;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

const std::string& OwnerNames::user(uint32_t id) {
  const auto [at, fresh] = users_.try_emplace(id);
  if (fresh) {
    struct passwd entry;
    struct passwd* found = nullptr;
    if (looked_up([&](std::vector<char>& buffer) {
          return getpwuid_r(static_cast<uid_t>(id), &entry, buffer.data(), buffer.size(), &found);
        }) &&
        found && found->pw_name) {
      at->second = found->pw_name;
    }
  }
  return at->second;
}

const std::string& OwnerNames::group(uint32_t id) {
  const auto [at, fresh] = groups_.try_emplace(id);
  if (fresh) {
    struct group entry;
    struct group* found = nullptr;
    if (looked_up([&](std::vector<char>& buffer) {
          return getgrgid_r(static_cast<gid_t>(id), &entry, buffer.data(), buffer.size(), &found);
        }) &&
        found && found->gr_name) {
      at->second = found->gr_name;
    }
  }
  return at->second;
}

bool plausible_owner_name(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == ':') return false;
  }
  return true;
}

uint32_t user_here(const std::string& name, uint32_t stored) {
  if (!plausible_owner_name(name)) return stored;
  struct passwd entry;
  struct passwd* found = nullptr;
  if (looked_up([&](std::vector<char>& buffer) {
        return getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
      }) &&
      found) {
    return static_cast<uint32_t>(found->pw_uid);
  }
  return stored;
}

uint32_t group_here(const std::string& name, uint32_t stored) {
  if (!plausible_owner_name(name)) return stored;
  struct group entry;
  struct group* found = nullptr;
  if (looked_up([&](std::vector<char>& buffer) {
        return getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
      }) &&
      found) {
    return static_cast<uint32_t>(found->gr_gid);
  }
  return stored;
}

bool may_restore_owners() { return geteuid() == 0; }

}  // namespace tolvu::platform

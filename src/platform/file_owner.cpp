/*
 * Translates owner numbers to names and back through the system's user and group databases. The
 * four queries all go through look_up, which owns the buffer the reentrant calls fill and hands a
 * found entry to a callback that copies out what it needs. OwnerNames keeps its answers in two
 * maps without a lock, so threads must not share one object unguarded. user_here and group_here
 * keep nothing and ask again on each call.
 */
#include "platform/file_owner.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tolvu::platform {

namespace {

// Runs lookup (a getpw*_r or getgr*_r call) with a buffer grown while it
// says the buffer is short, then take(entry) while the buffer still holds
// what the entry points to; false when nothing was found.
template <typename Entry, typename Lookup, typename Take>
bool look_up(Lookup lookup, Take take) {
  std::vector<char> buffer(1024);
  for (;;) {
    Entry entry;
    Entry* found = nullptr;
    const int error = lookup(&entry, buffer, &found);
    if (error == ERANGE && buffer.size() < (size_t{1} << 20)) {
      // Doubles from 1024 bytes up to 1 MiB; ERANGE at that size ends the loop below as not found.
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // These calls return 0 with a null result when there is no such entry, so both must be
    // checked.
    if (error != 0 || !found) return false;
    take(*found);
    return true;
  }
}

}  // namespace

const std::string& OwnerNames::user(uint32_t id) {
  // The empty name goes in before the lookup, so a miss is remembered too. References into a
  // std::map stay valid as other ids are added.
  const auto tried = users_.try_emplace(id);
  std::string& name = tried.first->second;
  if (tried.second) {
    look_up<struct passwd>(
        [&](struct passwd* entry, std::vector<char>& buffer, struct passwd** found) {
          return getpwuid_r(static_cast<uid_t>(id), entry, buffer.data(), buffer.size(), found);
        },
        [&](const struct passwd& found) { name = found.pw_name ? found.pw_name : ""; });
  }
  return name;
}

const std::string& OwnerNames::group(uint32_t id) {
  const auto tried = groups_.try_emplace(id);
  std::string& name = tried.first->second;
  if (tried.second) {
    look_up<struct group>(
        [&](struct group* entry, std::vector<char>& buffer, struct group** found) {
          return getgrgid_r(static_cast<gid_t>(id), entry, buffer.data(), buffer.size(), found);
        },
        [&](const struct group& found) { name = found.gr_name ? found.gr_name : ""; });
  }
  return name;
}

bool plausible_owner_name(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up would compare as negative and be refused as control
    // bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == ':') return false;
  }
  return true;
}

uint32_t user_here(const std::string& name, uint32_t stored) {
  if (!plausible_owner_name(name)) return stored;
  uint32_t here = stored;
  // The result can be ignored: here changes only when an entry is found.
  look_up<struct passwd>(
      [&](struct passwd* entry, std::vector<char>& buffer, struct passwd** found) {
        return getpwnam_r(name.c_str(), entry, buffer.data(), buffer.size(), found);
      },
      [&](const struct passwd& found) { here = static_cast<uint32_t>(found.pw_uid); });
  return here;
}

uint32_t group_here(const std::string& name, uint32_t stored) {
  if (!plausible_owner_name(name)) return stored;
  uint32_t here = stored;
  look_up<struct group>(
      [&](struct group* entry, std::vector<char>& buffer, struct group** found) {
        return getgrnam_r(name.c_str(), entry, buffer.data(), buffer.size(), found);
      },
      [&](const struct group& found) { here = static_cast<uint32_t>(found.gr_gid); });
  return here;
}

bool may_restore_owners() { return geteuid() == 0; }

}  // namespace tolvu::platform

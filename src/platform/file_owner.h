#pragma once
// Owners of files: the names behind the numbers where an archive is made,
// and the numbers behind the names where it is extracted.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

namespace tolvu::platform {

// The user and group names of these numbers on this machine, empty where
// it has none; each number looked up once.
class OwnerNames {
 public:
  const std::string& user(uint32_t id);
  const std::string& group(uint32_t id);

 private:
  std::map<uint32_t, std::string> users_;
  std::map<uint32_t, std::string> groups_;
};

// True for a name worth asking this machine about: not empty, at most 32
// bytes, no control byte, no '/', no ':'. A name from an archive that is
// none of these is never looked up (its number is taken).
bool plausible_owner_name(const std::string& name);

// The number a stored owner has here: the one its name has, when the name
// is plausible and known here, else the stored number: names follow a user
// from machine to machine where numbers differ.
uint32_t user_here(const std::string& name, uint32_t stored);
uint32_t group_here(const std::string& name, uint32_t stored);

// Owners are restored only by root: anyone else cannot give files away.
bool may_restore_owners();

}  // namespace tolvu::platform

#pragma once
#include <string>

namespace tolvu::testing {

// Lower-case hex SHA-256 of a byte string.
std::string sha256_hex(const std::string& bytes);

}  // namespace tolvu::testing

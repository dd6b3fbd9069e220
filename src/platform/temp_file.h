#pragma once
#include <cstdio>

namespace tolvu::platform {

// An anonymous read/write temporary file that disappears when closed, in
// $TMPDIR when it is set (else /tmp), or null (errno set) when none can be
// created there.
std::FILE* create_temp_file();

}  // namespace tolvu::platform

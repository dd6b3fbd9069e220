#pragma once
#include <string>

#include "tolvu/archive.h"

namespace tolvu {

// False (reported) when a codec of this level needs more memory than the
// machine has; says how much it takes when that is over half. consequence
// ends the message ("nothing written").
bool memory_suffices(int level, const std::string& archive_name, const char* consequence, ArchiveEvents& events);

}  // namespace tolvu

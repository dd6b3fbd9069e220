#include "platform/temp_file.h"

namespace tolvu::platform {

std::FILE* create_temp_file() { return std::tmpfile(); }

}  // namespace tolvu::platform

#pragma once
#include <cstdio>

namespace tolvu::platform {

// True when the stream is connected to a terminal.
bool is_terminal(std::FILE* stream);

// Columns of the terminal on standard error, 80 when it cannot tell.
int terminal_width();
// Columns of the terminal the stream is connected to, 80 when it cannot tell.
int terminal_width(std::FILE* stream);

}  // namespace tolvu::platform

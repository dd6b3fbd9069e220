/*
 * Asks the system about the terminal behind a stream.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tolvu::platform {

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

int terminal_width() { return terminal_width(stderr); }

int terminal_width(std::FILE* stream) {
  struct winsize size;
  // A reported width of 20 or less, zero included, also gives 80.
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
  return 80;
}

}  // namespace tolvu::platform

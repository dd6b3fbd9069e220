#pragma once

namespace tolvu {

// While a pending archive is being written, a signal that ends the program
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE) first removes it, so that an
// interrupted run leaves nothing behind; then the signal takes its course.
void remove_on_interrupt(const char* path);
// The file is complete (renamed) or gone: nothing to remove any more.
void stop_removing_on_interrupt();

}  // namespace tolvu

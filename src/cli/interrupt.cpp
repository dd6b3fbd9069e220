#include "cli/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace tolvu {

namespace {

// The only process-wide state of the program: a signal handler can reach
// nothing else. Set before the handlers are installed, cleared after.
char pending_path[PATH_MAX];
volatile sig_atomic_t armed = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void on_signal(int signal_number) {
  if (armed) unlink(pending_path);
  struct sigaction plain;
  std::memset(&plain, 0, sizeof plain);
  plain.sa_handler = SIG_DFL;
  sigaction(signal_number, &plain, nullptr);
  raise(signal_number);
}

}  // namespace

void remove_on_interrupt(const char* path) {
  std::strncpy(pending_path, path, sizeof pending_path - 1);
  pending_path[sizeof pending_path - 1] = 0;
  armed = 1;
  struct sigaction handler;
  std::memset(&handler, 0, sizeof handler);
  handler.sa_handler = on_signal;
  sigemptyset(&handler.sa_mask);
  for (int s : kSignals) sigaction(s, &handler, nullptr);
}

void stop_removing_on_interrupt() { armed = 0; }

}  // namespace tolvu

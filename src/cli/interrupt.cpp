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
struct sigaction previous[NSIG];
bool installed[NSIG];

// Those whose default action ends the process; SIGKILL and SIGSTOP cannot
// be caught, and the rest (CHLD, CONT, WINCH, URG, TSTP...) do not end it.
constexpr int kTerminating[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE,   SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
};

// The ones sent from outside: blocking a fault the program itself causes
// would leave it undefined.
constexpr int kSent[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM,
                         SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

void on_signal(int signal_number) {
  if (armed) unlink(pending_path);
  // The signal is blocked while this runs: raised again, it arrives once
  // this returns, under the handler that was there before (a sanitizer's)
  // or else the default action, so that the exit status names it.
  struct sigaction next = previous[signal_number];
  if (next.sa_handler == SIG_IGN) {
    std::memset(&next, 0, sizeof next);
    next.sa_handler = SIG_DFL;
  }
  sigaction(signal_number, &next, nullptr);
  raise(signal_number);
}

void install(int signal_number) {
  struct sigaction old;
  if (sigaction(signal_number, nullptr, &old) != 0) return;
  // An ignored signal was ignored on purpose (nohup's SIGHUP; SIGXFSZ, so
  // that a write past ulimit -f fails and is reported) and stays so. Not
  // SIGINT and SIGQUIT: a shell ignores them in every background job only
  // to keep the terminal's Ctrl-C from it, and a kill sent to the job is
  // meant.
  if (old.sa_handler == SIG_IGN && signal_number != SIGINT && signal_number != SIGQUIT) return;
  struct sigaction handler;
  std::memset(&handler, 0, sizeof handler);
  handler.sa_handler = on_signal;
  sigemptyset(&handler.sa_mask);
  previous[signal_number] = old;
  if (sigaction(signal_number, &handler, nullptr) == 0) installed[signal_number] = true;
}

}  // namespace

void remove_on_interrupt(const char* path) {
  std::strncpy(pending_path, path, sizeof pending_path - 1);
  pending_path[sizeof pending_path - 1] = 0;
  armed = *path != 0;
  for (const int s : kTerminating) install(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) install(s);
}

void stop_removing_on_interrupt() {
  armed = 0;
  for (int s = 1; s < NSIG; ++s) {
    if (!installed[s]) continue;
    sigaction(s, &previous[s], nullptr);
    installed[s] = false;
  }
}

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (const int s : kSent) sigaddset(&held, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&held, s);
  pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace tolvu

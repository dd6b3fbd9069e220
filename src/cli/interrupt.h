#pragma once
#include <signal.h>

namespace tolvu {

// While a pending archive is being written (path: its temporary name, or
// empty while it has none), every signal that would end the program and
// can be caught (INT, TERM, HUP, QUIT, PIPE, ALRM, USR1, USR2, XCPU, XFSZ,
// the faults, the real-time ones) first removes the file, so that an
// interrupted run leaves nothing behind; then
// the signal ends the program, and the exit status names it. A signal
// ignored when this is called (nohup, trap '' XFSZ) stays ignored, but for
// SIGINT and SIGQUIT, which shells ignore in background jobs. SIGKILL cannot be
// caught: only an archive without a name (O_TMPFILE) escapes that one.
void remove_on_interrupt(const char* path);
// The file is complete (renamed) or gone: nothing to remove any more, and
// the signals are as they were.
void stop_removing_on_interrupt();

// While one exists, the signals remove_on_interrupt catches that come from
// outside (not the faults) wait, so that none falls between a file's
// creation and its handlers: they arrive when it goes.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t saved_;  // the mask before
};

}  // namespace tolvu

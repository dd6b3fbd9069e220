#pragma once
#include <string>
#include <string_view>

#include "platform/secret_bytes.h"

namespace tolvu::platform {

// Where a sealed archive's passphrase comes from: the terminal, the first
// line of a file (--password-file), or what a descriptor holds up to its
// first newline (--password-fd). Nothing here prints: the prompts are the
// caller's words, written to the terminal only, never to standard output or
// error.
enum class PassphraseStatus {
  ok,
  empty,         // nothing before the newline: refused
  too_long,      // more than kMaxPassphraseBytes before the newline
  mismatch,      // the confirmation differed from the first answer
  interrupted,   // the interrupt, quit or suspend key at the prompt
  no_terminal,   // no /dev/tty (no controlling terminal) or not a terminal
  unreadable,    // the file or descriptor could not be opened or read (error)
  out_of_memory  // no locked memory for the passphrase
};

inline constexpr size_t kMaxPassphraseBytes = 1024;

struct PassphraseResult {
  PassphraseStatus status = PassphraseStatus::unreadable;
  SecretBytes passphrase;  // when ok: the bytes, without the newline
  int error = 0;           // errno, for unreadable and no_terminal
};

// Asks on /dev/tty with echo off: prompt, then, when confirm_prompt is not
// empty (a new archive: "a new passphrase, again"), confirm_prompt, and both
// answers must agree. The terminal's settings come back on every return;
// while echo is off the terminal is read byte by byte (its erase key still
// erases), its signal keys arrive as characters and end the prompt as
// interrupted, and SIGHUP, SIGINT, SIGQUIT and SIGTERM wait, blocked on
// this thread, until the settings are restored.
PassphraseResult passphrase_from_terminal(std::string_view prompt, std::string_view confirm_prompt = {});
// The same on a terminal already open (a test's pseudo-terminal).
PassphraseResult passphrase_from_terminal_descriptor(int terminal, std::string_view prompt,
                                                     std::string_view confirm_prompt = {});
// The first line of path, its newline (and a carriage return before it)
// dropped.
PassphraseResult passphrase_from_file(const std::string& path);
// The same read from descriptor, which stays open; it is read one byte at a
// time so that nothing past the first line is consumed.
PassphraseResult passphrase_from_descriptor(int descriptor);

}  // namespace tolvu::platform

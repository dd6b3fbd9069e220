#include "platform/passphrase_input.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <sodium.h>

namespace tolvu::platform {
namespace {

PassphraseResult failure(PassphraseStatus status, int error = 0) {
  PassphraseResult result;
  result.status = status;
  result.error = error;
  return result;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a prompt that cannot be shown still lets the answer be read
    text.remove_prefix(static_cast<size_t>(written));
  }
}

// The keys a terminal read byte by byte (not line by line, so that the
// signal keys are seen as typed) acts on itself.
struct TerminalKeys {
  cc_t stop[3] = {_POSIX_VDISABLE, _POSIX_VDISABLE, _POSIX_VDISABLE};  // interrupt, quit, suspend
  cc_t erase = _POSIX_VDISABLE;
  cc_t end = _POSIX_VDISABLE;  // end of file
};

bool is_key(uint8_t byte, cc_t key) { return key != _POSIX_VDISABLE && byte == key; }

// One line from fd into locked memory, a byte at a time (nothing past the
// newline is taken from a descriptor others may go on reading). keys, for a
// terminal, end the line as interrupted or as typed, or erase a byte.
PassphraseResult read_line(int fd, const TerminalKeys* keys = nullptr) {
  // One byte more than allowed tells a line that is too long.
  SecretBytes buffer(kMaxPassphraseBytes + 1);
  if (!buffer.allocated()) return failure(PassphraseStatus::out_of_memory);
  size_t length = 0;
  bool overlong = false;
  for (;;) {
    uint8_t byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failure(PassphraseStatus::unreadable, errno);
    if (got == 0 || byte == '\n') break;
    if (keys != nullptr) {
      if (is_key(byte, keys->stop[0]) || is_key(byte, keys->stop[1]) || is_key(byte, keys->stop[2])) {
        return failure(PassphraseStatus::interrupted);
      }
      if (is_key(byte, keys->end)) break;
      if (is_key(byte, keys->erase) || byte == 0x7f || byte == '\b') {
        if (length > 0 && !overlong) buffer.data()[--length] = 0;
        continue;
      }
    }
    if (length < buffer.size()) {
      buffer.data()[length++] = byte;
    } else {
      overlong = true;  // read on to the newline, so that the rest is not left for the next reader
    }
    sodium_memzero(&byte, 1);
  }
  if (length > 0 && buffer.data()[length - 1] == '\r') length -= 1;
  if (overlong || length > kMaxPassphraseBytes) return failure(PassphraseStatus::too_long);
  if (length == 0) return failure(PassphraseStatus::empty);
  buffer.shrink(length);
  PassphraseResult result;
  result.status = PassphraseStatus::ok;
  result.passphrase = std::move(buffer);
  return result;
}

// Echo and the keyboard's signals off for its lifetime, and the signals that
// would end the program before the settings come back held until then.
class QuietTerminal {
 public:
  explicit QuietTerminal(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) {
      error_ = errno;
      return;
    }
    sigset_t hold;
    sigemptyset(&hold);
    for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&hold, signal_number);
    pthread_sigmask(SIG_BLOCK, &hold, &saved_mask_);
    termios quiet = saved_;
    // Byte by byte: in canonical mode a signal key typed without its
    // newline would wait unseen in the line.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ISIG | ICANON);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    keys_.stop[0] = saved_.c_cc[VINTR];
    keys_.stop[1] = saved_.c_cc[VQUIT];
    keys_.stop[2] = saved_.c_cc[VSUSP];
    keys_.erase = saved_.c_cc[VERASE];
    keys_.end = saved_.c_cc[VEOF];
    if (tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) {
      error_ = errno;
      pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
      return;
    }
    active_ = true;
  }
  ~QuietTerminal() {
    if (!active_) return;
    tcsetattr(fd_, TCSAFLUSH, &saved_);
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

  bool active() const { return active_; }
  int error() const { return error_; }
  const TerminalKeys& keys() const { return keys_; }

 private:
  int fd_;
  termios saved_{};
  sigset_t saved_mask_{};
  bool active_ = false;
  int error_ = 0;
  TerminalKeys keys_;
};

PassphraseResult ask(int terminal, std::string_view prompt) {
  QuietTerminal quiet(terminal);
  if (!quiet.active()) return failure(PassphraseStatus::no_terminal, quiet.error());
  write_all(terminal, prompt);
  PassphraseResult answer = read_line(terminal, &quiet.keys());
  // The newline the user typed was not echoed.
  write_all(terminal, "\n");
  return answer;
}

}  // namespace

PassphraseResult passphrase_from_terminal_descriptor(int terminal, std::string_view prompt,
                                                     std::string_view confirm_prompt) {
  if (!isatty(terminal)) return failure(PassphraseStatus::no_terminal, ENOTTY);
  PassphraseResult first = ask(terminal, prompt);
  if (first.status != PassphraseStatus::ok || confirm_prompt.empty()) return first;
  PassphraseResult second = ask(terminal, confirm_prompt);
  if (second.status != PassphraseStatus::ok) return second;
  if (first.passphrase.size() != second.passphrase.size() ||
      sodium_memcmp(first.passphrase.data(), second.passphrase.data(), first.passphrase.size()) != 0) {
    return failure(PassphraseStatus::mismatch);
  }
  return first;
}

PassphraseResult passphrase_from_terminal(std::string_view prompt, std::string_view confirm_prompt) {
  const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return failure(PassphraseStatus::no_terminal, errno);
  PassphraseResult result = passphrase_from_terminal_descriptor(terminal, prompt, confirm_prompt);
  ::close(terminal);
  return result;
}

PassphraseResult passphrase_from_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(PassphraseStatus::unreadable, errno);
  PassphraseResult result = read_line(fd);
  ::close(fd);
  return result;
}

PassphraseResult passphrase_from_descriptor(int descriptor) { return read_line(descriptor); }

}  // namespace tolvu::platform

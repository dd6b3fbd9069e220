// Passphrases from a file, a descriptor and a terminal (a pseudo-terminal
// standing in for /dev/tty): the first line only, nothing echoed, the
// terminal's settings back afterwards, and the refusals typed.
#include "platform/passphrase_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_directory.h"

namespace tolvu::platform {
namespace {

// Takes the length from the secret itself, so no terminating zero is needed.
std::string text_of(const SecretBytes& secret) {
  return std::string(reinterpret_cast<const char*>(secret.data()), secret.size());
}

// The line ending, LF or CRLF, is not part of the passphrase, and a last line without one is
// accepted. An empty first line counts as empty even when text follows it. The limit leaves the
// line feed out: kMaxPassphraseBytes characters and a line feed pass, one character more is
// too_long.
TEST(PassphraseInput, TakesTheFirstLineOfAFile) {
  const struct {
    std::string contents;
    PassphraseStatus status;
    std::string passphrase;
  } cases[] = {
      {"secret\n", PassphraseStatus::ok, "secret"},
      {"secret", PassphraseStatus::ok, "secret"},
      {"secret\r\n", PassphraseStatus::ok, "secret"},
      {"two words\nsecond line\n", PassphraseStatus::ok, "two words"},
      {"\nsecret\n", PassphraseStatus::empty, ""},
      {"", PassphraseStatus::empty, ""},
      {std::string(kMaxPassphraseBytes, 'x') + "\n", PassphraseStatus::ok, std::string(kMaxPassphraseBytes, 'x')},
      {std::string(kMaxPassphraseBytes + 1, 'x'), PassphraseStatus::too_long, ""},
  };
  test_support::TempDirectory dir;
  const std::string path = (dir.dir() / "passphrase").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents.substr(0, 20));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.contents;
    const PassphraseResult result = passphrase_from_file(path);
    EXPECT_EQ(result.status, c.status);
    if (c.status == PassphraseStatus::ok) {
      EXPECT_EQ(text_of(result.passphrase), c.passphrase);
    }
  }
  const PassphraseResult missing = passphrase_from_file((dir.dir() / "none").string());
  EXPECT_EQ(missing.status, PassphraseStatus::unreadable);
  EXPECT_EQ(missing.error, ENOENT);
}

// From a descriptor only the first line is taken: the rest is left for
// whoever reads on.
TEST(PassphraseInput, LeavesTheRestOfADescriptor) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  ASSERT_EQ(write(pipe_ends[1], "pass word\nrest", 14), 14);
  // With the write end closed, reading too far meets the end of the pipe instead of waiting
  // forever.
  close(pipe_ends[1]);
  const PassphraseResult result = passphrase_from_descriptor(pipe_ends[0]);
  EXPECT_EQ(result.status, PassphraseStatus::ok);
  EXPECT_EQ(text_of(result.passphrase), "pass word");
  char rest[8] = {};
  // Bytes taken from a pipe cannot be put back, so finding all 4 here means that exactly 10 were
  // consumed: the 9 of the passphrase and the line feed.
  EXPECT_EQ(read(pipe_ends[0], rest, sizeof rest), 4);
  EXPECT_EQ(std::string(rest, 4), "rest");
  close(pipe_ends[0]);
  EXPECT_EQ(passphrase_from_terminal_descriptor(pipe_ends[0], "?").status, PassphraseStatus::no_terminal);
}

// A terminal asked once or twice: each prompt shows, the answers do not,
// and echo is back on afterwards, whatever the outcome.
TEST(PassphraseInput, AsksATerminalWithEchoOff) {
  // The answers pass through the terminal as typed keys: 0x03 is the interrupt character, which
  // has to end the question without a line feed, and 0x7f erases the character before it, so
  // "secrex", erase, "t" gives "secret".
  const struct {
    const char* name;
    const char* confirm;
    std::vector<std::string> answers;  // one per prompt, sent once it shows
    PassphraseStatus status;
  } cases[] = {
      {"once", "", {"secret\n"}, PassphraseStatus::ok},
      {"confirmed", "again: ", {"secret\n", "secret\n"}, PassphraseStatus::ok},
      {"not confirmed", "again: ", {"secret\n", "secreT\n"}, PassphraseStatus::mismatch},
      {"interrupted", "", {"sec\x03"}, PassphraseStatus::interrupted},
      {"erased", "", {"secrex\x7ft\n"}, PassphraseStatus::ok},
      {"nothing typed", "", {"\n"}, PassphraseStatus::empty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    PassphraseResult result;
    // The call waits for answers, so it runs on its own thread while this one types at the master
    // end. The result may be read only after the join.
    std::thread asking([&] { result = passphrase_from_terminal_descriptor(slave, "passphrase: ", c.confirm); });
    std::string shown;
    for (size_t answered = 0; answered < c.answers.size();) {
      char bytes[256];
      const ssize_t got = read(master, bytes, sizeof bytes);
      ASSERT_GT(got, 0);
      shown.append(bytes, static_cast<size_t>(got));
      const std::string prompt = answered == 0 ? "passphrase: " : c.confirm;
      // A prompt can arrive in pieces, so the end of all that was shown is compared. Answering
      // before the prompt is complete could reach the terminal while echo is still on, and the
      // answer would show.
      if (shown.size() >= prompt.size() && shown.compare(shown.size() - prompt.size(), prompt.size(), prompt) == 0) {
        ASSERT_EQ(write(master, c.answers[answered].data(), c.answers[answered].size()),
                  static_cast<ssize_t>(c.answers[answered].size()));
        answered += 1;
      }
    }
    asking.join();
    EXPECT_EQ(result.status, c.status);
    if (c.status == PassphraseStatus::ok) {
      EXPECT_EQ(text_of(result.passphrase), "secret");
    }
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_lflag & ISIG, 0u);
    // Read what is left to see that no answer was echoed.
    fcntl(master, F_SETFL, O_NONBLOCK);
    // The slave is still open, so a blocking read with nothing left would hang; without blocking
    // it returns -1, which the next check passes over.
    char bytes[256];
    const ssize_t got = read(master, bytes, sizeof bytes);
    if (got > 0) shown.append(bytes, static_cast<size_t>(got));
    // Each answer with letters in it starts with "sec" and neither prompt contains it, so one
    // search covers all the cases.
    EXPECT_EQ(shown.find("sec"), std::string::npos) << shown;
    close(slave);
    close(master);
  }
}

TEST(SecretBytes, MovesWithoutCopiesAndShrinksInPlace) {
  SecretBytes secret(8);
  ASSERT_TRUE(secret.allocated());
  std::memcpy(secret.data(), "abcdefgh", 8);
  const uint8_t* where = secret.data();
  // The same address afterwards shows that the move left no second copy of the secret in memory.
  SecretBytes moved = std::move(secret);
  EXPECT_FALSE(secret.allocated());
  EXPECT_EQ(moved.data(), where);
  moved.shrink(3);
  EXPECT_EQ(text_of(moved), "abc");
  SecretBytes copy = moved.clone();
  EXPECT_NE(copy.data(), moved.data());
  EXPECT_EQ(text_of(copy), "abc");
  // A size of zero still counts as allocated, so allocated() cannot be used to ask whether there
  // are any bytes.
  EXPECT_TRUE(SecretBytes(0).allocated());
}

}  // namespace
}  // namespace tolvu::platform

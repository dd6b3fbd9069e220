// The GNU parallel recipe of doc/cluster.md over ssh, to an sshd this test
// starts on the loopback address with keys made for it (the host's and the
// one it logs in with), as the current user. Skipped where sshd, ssh,
// ssh-keygen, rsync or parallel is missing, or sshd cannot run here.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/e2e.h"

extern char** environ;

namespace tolvu::testing {
namespace {

namespace fs = std::filesystem;

// The program's path, from PATH or the usual sbin directories.
std::string program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/local/sbin";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

// A port nobody listens on now.
int free_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(s);
  return port;
}

bool accepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return connected;
}

// sshd for the test's life: killed and waited for at the end.
class TestSshd {
 public:
  TestSshd(const std::string& sshd, const fs::path& dir, int port) {
    const std::string config = (dir / "sshd_config").string();
    const std::string port_text = std::to_string(port);
    const std::string log = (dir / "sshd.log").string();
    const char* argv[] = {sshd.c_str(), "-D",           "-e", "-p",        port_text.c_str(),
                          "-f",         config.c_str(), "-E", log.c_str(), nullptr};
    if (posix_spawn(&pid_, sshd.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  }
  ~TestSshd() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  // Still running (it ends at once when it cannot serve).
  bool running() {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

TEST(SlowSshRecipe, ParallelOverSshCodesTheSegmentsAndTheJoinIsTheArchiveOfThreads) {
  const std::string sshd = program("sshd");
  for (const char* needed : {"ssh", "ssh-keygen", "rsync", "parallel"}) {
    if (program(needed).empty()) GTEST_SKIP() << needed << " is not installed";
  }
  if (sshd.empty()) GTEST_SKIP() << "sshd is not installed";
  Sandbox box;
  const fs::path keys = box.dir() / "keys";
  fs::create_directories(keys);
  ASSERT_EQ(box.shell("ssh-keygen -q -t ed25519 -N '' -f keys/host && ssh-keygen -q -t ed25519 -N '' -f keys/client && "
                      "cp keys/client.pub keys/authorized_keys")
                .exit_code,
            0);
  box.write("keys/sshd_config", "ListenAddress 127.0.0.1\nHostKey " + (keys / "host").string() +
                                    "\nAuthorizedKeysFile " + (keys / "authorized_keys").string() +
                                    "\nStrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                    "UsePAM no\nPermitRootLogin prohibit-password\nPidFile none\n");
  const int port = free_port();
  ASSERT_GT(port, 0);
  TestSshd daemon(sshd, keys, port);
  bool up = false;
  for (int i = 0; i < 100 && !up && daemon.running(); ++i) {
    up = accepts(port);
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!up) GTEST_SKIP() << "sshd could not serve here: " << box.read("keys/sshd.log");
  const std::string ssh = "ssh -i " + (keys / "client").string() + " -p " + std::to_string(port) +
                          " -o StrictHostKeyChecking=no -o UserKnownHostsFile=" + (keys / "known_hosts").string() +
                          " -o BatchMode=yes";
  if (box.shell(ssh + " 127.0.0.1 true").exit_code != 0) GTEST_SKIP() << "no login to the test's sshd";

  // The recipe: the plan names the files by absolute paths (-C), which the
  // remote reads where it runs; the plan goes there, each segment comes back.
  for (int i = 0; i < 6; ++i) {
    std::string text;
    for (int line = 0; text.size() < 20000; ++line) text += std::to_string(line * (i + 3) % 977) + " lines of file\n";
    box.write("data/file" + std::to_string(i) + ".txt", text);
  }
  const std::string tolvu = (box.dir() / "tolvu").string();
  const std::string data = (box.dir() / "data").string();
  ASSERT_EQ(box.tolvu("-q --plan=4 -1 -C " + data + " plan .").exit_code, 0);
  ASSERT_EQ(box.tolvu("-q -1 -T4 -C " + data + " threads.tlv .").exit_code, 0);
  const auto coded = box.shell("parallel --will-cite --ssh '" + ssh + "' -S 2/127.0.0.1 --workdir " +
                               (box.dir() / "remote").string() + " --transferfile plan --return seg.{} --cleanup " +
                               tolvu + " -q --code-segment={} plan seg.{} ::: 0 1 2 3");
  ASSERT_EQ(coded.exit_code, 0) << coded.out << coded.err;
  const auto joined = box.tolvu("--join plan joined.tlv seg.0 seg.1 seg.2 seg.3");
  ASSERT_EQ(joined.exit_code, 0) << joined.err;
  EXPECT_EQ(box.read("joined.tlv"), box.read("threads.tlv"));
  EXPECT_FALSE(fs::exists(box.dir() / "remote" / "plan"));
}

}  // namespace
}  // namespace tolvu::testing

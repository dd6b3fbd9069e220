#!/usr/bin/env bash
# Installs the Debian packages a fresh machine lacks for a task:
#   build  the program and the library (make, make demo, make install)
#   test   build, and the test suite (make test, make asan, make tsan)
#   ci     test, and clang with its sanitizer and libFuzzer runtimes
#          (make clang-werror, make fuzz; what .ci/run needs)
#   slow   test, and what the slow label's recipe over ssh runs: GNU
#          parallel, rsync, sshd and ssh (make test-slow; the test is
#          skipped where they are missing)
# Nothing happens when everything is there. Otherwise the packages are
# installed with apt-get, as root or through sudo without a password prompt;
# where neither works the command to run is printed and the script fails.
set -euo pipefail

mode=${1:-}
case "$mode" in
  build | test | ci | slow) ;;
  *)
    echo "usage: $0 build|test|ci|slow" >&2
    exit 2
    ;;
esac

have() { command -v "$1" >/dev/null 2>&1; }
# The build finds libxxhash and libsodium (and GoogleTest here) through
# pkg-config, so a library pkg-config cannot see counts as missing.
have_module() { have pkg-config && pkg-config --exists "$1"; }

need=()
have g++ || need+=(g++)
have cmake || need+=(cmake)
have make || need+=(make)
have pkg-config || need+=(pkg-config)
have_module libxxhash || need+=(libxxhash-dev)
# Sealed archives: Argon2id and XChaCha20-Poly1305; the program links it.
have_module libsodium || need+=(libsodium-dev)
if [ "$mode" != build ]; then
  have_module gtest || need+=(libgtest-dev)
  # The manual page test renders doc/tolvu.1 with man and groff.
  have man || need+=(man-db)
  have groff || need+=(groff-base)
fi
if [ "$mode" = slow ]; then
  have parallel || need+=(parallel)
  have rsync || need+=(rsync)
  have ssh || need+=(openssh-client)
  [ -x /usr/sbin/sshd ] || have sshd || need+=(openssh-server)
fi
if [ "$mode" = ci ]; then
  have clang++ || need+=(clang)
  # clang prints the name back unchanged when it has no such file.
  if ! have clang++ || [ ! -f "$(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a")" ]; then
    need+=(libclang-rt-dev)
  fi
fi
[ ${#need[@]} -eq 0 ] && exit 0

command_line="sudo apt-get install -y ${need[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  # -n: fail rather than wait for a password nobody will type (CI, make).
  if have sudo && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    as_root=(none)
  fi
fi
if ! have apt-get || [ "${as_root[*]}" = none ]; then
  echo "tolvu ($mode) needs: ${need[*]}" >&2
  echo "install them with: $command_line" >&2
  exit 1
fi

echo "installing ${need[*]}" >&2
# sudo would drop DEBIAN_FRONTEND from the environment; env passes it on.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"

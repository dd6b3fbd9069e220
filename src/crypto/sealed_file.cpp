/*
 * Reads and writes the preamble at the start of a descriptor, leaving its layout to seal_format
 * and the keys to seal_keys. Each transfer names its offset, so the descriptor's own position is
 * neither used nor moved. Transfers resume after a signal or a short count, until the preamble is
 * whole or the file ends.
 */
#include "crypto/sealed_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolvu::crypto {

bool looks_sealed(std::span<const uint8_t> first_bytes) {
  const size_t seen = std::min(first_bytes.size(), kSealedMagic.size());
  return seen > 0 && std::memcmp(first_bytes.data(), kSealedMagic.data(), seen) == 0;
}

PreambleStatus read_preamble(int descriptor, Preamble& preamble, int& error) {
  std::array<uint8_t, kPreambleBytes> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t done = ::pread(descriptor, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      error = errno;
      return PreambleStatus::io_error;
    }
    // A file that ends before 87 bytes is no read error: parse_preamble gets what there is and
    // tells cut from not_sealed.
    if (done == 0) break;
    got += static_cast<size_t>(done);
  }
  return parse_preamble({bytes.data(), got}, preamble);
}

KeyStatus create_sealed_file(int descriptor, std::span<const uint8_t> passphrase, const SealParameters& parameters,
                             SealKeys& keys, int& error) {
  if (!parameters_in_bounds(parameters)) return KeyStatus::damaged;
  Preamble preamble = make_preamble(parameters);
  SealKeys made;
  const KeyStatus status = make_keys(passphrase, preamble, made);
  if (status != KeyStatus::ok) return status;
  const auto bytes = encode_preamble(preamble);
  // Emptying waits until the keys are made, so a failed derivation leaves the file's contents
  // alone.
  if (::ftruncate(descriptor, 0) != 0) {
    error = errno;
    return KeyStatus::io_error;
  }
  for (size_t put = 0; put < bytes.size();) {
    const ssize_t done = ::pwrite(descriptor, bytes.data() + put, bytes.size() - put, static_cast<off_t>(put));
    if (done < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno and could repeat for ever, so it ends the loop as EIO.
    if (done <= 0) {
      error = done < 0 ? errno : EIO;
      return KeyStatus::io_error;
    }
    put += static_cast<size_t>(done);
  }
  keys = std::move(made);
  return KeyStatus::ok;
}

}  // namespace tolvu::crypto

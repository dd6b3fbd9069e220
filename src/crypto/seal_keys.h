#pragma once
#include <span>

#include "crypto/seal_format.h"
#include "platform/secret_bytes.h"

namespace tolvu::crypto {

// The keys of one sealed archive, derived from its passphrase and preamble:
// the data key every chunk is sealed with and the archive's identity, which
// every chunk is bound to. Only locked memory holds the key.
struct SealKeys {
  platform::SecretBytes data_key;
  Identity identity{};

  SealKeys clone() const { return {data_key.clone(), identity}; }
  bool usable() const { return data_key.allocated() && data_key.size() == kKeyBytes; }
};

enum class KeyStatus {
  ok,
  wrong_passphrase,  // the key check does not match
  damaged,           // parameters out of bounds
  unsupported,       // a later format version
  out_of_memory,     // Argon2id could not have its memory, or no locked memory
  io_error           // the preamble could not be written (create_sealed_file)
};

// A new archive's keys from passphrase, and the key check they give written
// into preamble (whose salt and identity make_preamble drew).
KeyStatus make_keys(std::span<const uint8_t> passphrase, Preamble& preamble, SealKeys& keys);
// An existing archive's keys, refused unless they match its key check. Takes
// as long as Argon2id does at the preamble's parameters.
KeyStatus derive_keys(std::span<const uint8_t> passphrase, const Preamble& preamble, SealKeys& keys);

}  // namespace tolvu::crypto

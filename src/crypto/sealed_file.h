#pragma once
// A sealed file's preamble on a descriptor: what the archive layer needs to
// tell a sealed archive from a plain one, start a new one, and open one
// before asking for its passphrase.
#include <cstdint>
#include <span>

#include "crypto/seal_format.h"
#include "crypto/seal_keys.h"

namespace tolvu::crypto {

// Whether a file's first bytes begin the sealed magic line (as many of them
// as there are): false for a plain archive, which begins "tolvu -".
bool looks_sealed(std::span<const uint8_t> first_bytes);

// The preamble at the start of descriptor (io_error with error set when the
// read failed).
PreambleStatus read_preamble(int descriptor, Preamble& preamble, int& error);

// A new sealed file on descriptor (empty, or emptied here): a fresh
// preamble at parameters, its keys from passphrase, the preamble written at
// offset 0. ok; damaged for parameters out of bounds; out_of_memory from
// the key derivation; io_error, with error set, when the file could not be
// written.
KeyStatus create_sealed_file(int descriptor, std::span<const uint8_t> passphrase, const SealParameters& parameters,
                             SealKeys& keys, int& error);

}  // namespace tolvu::crypto

/*
 * Derives an archive's data key from its passphrase with Argon2id and crypto_kdf, along with a
 * second key that serves the key check alone. One routine does this for new and existing archives:
 * make_keys stores the resulting tag in the preamble, and derive_keys compares it with the tag
 * already there. A new archive therefore needs make_preamble before make_keys, and encode_preamble
 * after it.
 */
#include "crypto/seal_keys.h"

#include <sodium.h>

namespace tolvu::crypto {
namespace {

// crypto_kdf's context: eight bytes naming what the subkeys are for.
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "tolvuenc";
// Different subkey numbers give unrelated keys from one master. Changing a number or the context
// changes the keys, and existing archives would no longer open.
constexpr uint64_t kDataSubkey = 1;
constexpr uint64_t kKeyCheckSubkey = 2;

static_assert(kKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(kTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(kNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kSaltBytes == crypto_pwhash_SALTBYTES);
static_assert(kKeyBytes == crypto_kdf_KEYBYTES);

// The key check's tag under the keys passphrase gives, or the reason none.
KeyStatus derive(std::span<const uint8_t> passphrase, const Preamble& preamble, SealKeys& keys, Tag& key_check) {
  if (preamble.version != kSealedFormatVersion) return KeyStatus::unsupported;
  if (!parameters_in_bounds(preamble.parameters)) return KeyStatus::damaged;
  if (!platform::sodium_ready()) return KeyStatus::out_of_memory;
  platform::SecretBytes master(kKeyBytes);
  platform::SecretBytes check_key(kKeyBytes);
  platform::SecretBytes data_key(kKeyBytes);
  if (!master.allocated() || !check_key.allocated() || !data_key.allocated()) return KeyStatus::out_of_memory;
  // An empty span may have no data; libsodium takes a length of zero with any
  // pointer, but not a null one everywhere.
  static const char kNothing = 0;
  const char* words = passphrase.empty() ? &kNothing : reinterpret_cast<const char*>(passphrase.data());
  if (crypto_pwhash(master.data(), master.size(), words, passphrase.size(), preamble.salt.data(),
                    preamble.parameters.opslimit, static_cast<size_t>(preamble.parameters.memlimit),
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return KeyStatus::out_of_memory;
  }
  crypto_kdf_derive_from_key(data_key.data(), data_key.size(), kDataSubkey, kKdfContext, master.data());
  crypto_kdf_derive_from_key(check_key.data(), check_key.size(), kKeyCheckSubkey, kKdfContext, master.data());
  // The message is empty, so the output is the 16-byte tag alone, a MAC over the preamble's first
  // 63 bytes under check_key. A changed salt, limit or identity thus fails the check just as a
  // wrong passphrase does.
  const auto authenticated = preamble_authenticated_bytes(preamble);
  const auto nonce = key_check_nonce(preamble.identity);
  unsigned long long tag_length = 0;
  static const unsigned char kEmpty = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(key_check.data(), &tag_length, &kEmpty, 0, authenticated.data(),
                                             authenticated.size(), nullptr, nonce.data(), check_key.data());
  // Comes after the last step that can fail, so an error leaves keys untouched.
  keys.data_key = std::move(data_key);
  keys.identity = preamble.identity;
  return KeyStatus::ok;
}

}  // namespace

// The tag is written into the same preamble that derive reads, which works because the
// authenticated bytes leave key_check out.
KeyStatus make_keys(std::span<const uint8_t> passphrase, Preamble& preamble, SealKeys& keys) {
  return derive(passphrase, preamble, keys, preamble.key_check);
}

KeyStatus derive_keys(std::span<const uint8_t> passphrase, const Preamble& preamble, SealKeys& keys) {
  SealKeys candidate;
  Tag key_check{};
  const KeyStatus status = derive(passphrase, preamble, candidate, key_check);
  if (status != KeyStatus::ok) return status;
  // sodium_memcmp takes the same time wherever the tags differ. On a mismatch candidate is dropped
  // and the caller's keys stay as they were.
  if (sodium_memcmp(key_check.data(), preamble.key_check.data(), kTagBytes) != 0) {
    return KeyStatus::wrong_passphrase;
  }
  keys = std::move(candidate);
  return KeyStatus::ok;
}

}  // namespace tolvu::crypto

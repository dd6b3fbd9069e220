#pragma once
// Sealed files for the tests: made at libsodium's lowest Argon2id
// parameters (a key in well under a millisecond), held in anonymous
// temporary files so that the reader reads them through a descriptor as it
// would an archive.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/seal_keys.h"
#include "crypto/sealed_reader.h"
#include "crypto/sealed_writer.h"
#include "platform/temp_file.h"

namespace tolvu::crypto::testing {

inline constexpr SealParameters kTestParameters = {crypto_pwhash_argon2id_OPSLIMIT_MIN,
                                                   crypto_pwhash_argon2id_MEMLIMIT_MIN};
inline constexpr std::string_view kPassphrase = "correct horse battery staple";

inline std::span<const uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// An anonymous temporary file, closed with the object.
struct TempFile {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{platform::create_temp_file(), std::fclose};
  int fd() const { return fileno(file.get()); }
};

inline std::unique_ptr<TempFile> file_holding(const std::string& bytes) {
  auto temp = std::make_unique<TempFile>();
  EXPECT_EQ(::pwrite(temp->fd(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  return temp;
}

inline std::string bytes_of(const TempFile& temp) {
  std::string bytes;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(temp.fd(), buffer, sizeof buffer, at);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
    at += got;
  }
  return bytes;
}

// A new archive's preamble and keys.
struct NewArchive {
  Preamble preamble;
  SealKeys keys;
};
inline NewArchive new_archive(std::string_view passphrase = kPassphrase) {
  NewArchive archive;
  archive.preamble = make_preamble(kTestParameters);
  EXPECT_EQ(make_keys(as_bytes(passphrase), archive.preamble, archive.keys), KeyStatus::ok);
  return archive;
}

// The archive's preamble and parts sealed into a file, each part written in
// pieces of 7,777 bytes, so that the writer's chunks are filled across
// calls.
inline std::string seal(const NewArchive& archive, const std::vector<std::string>& parts) {
  TempFile temp;
  const auto preamble = encode_preamble(archive.preamble);
  EXPECT_EQ(::pwrite(temp.fd(), preamble.data(), preamble.size(), 0), static_cast<ssize_t>(preamble.size()));
  PartPosition position;
  for (const std::string& part : parts) {
    SealedWriter writer(temp.fd(), archive.keys, position);
    for (size_t at = 0; at < part.size(); at += 7777) {
      EXPECT_EQ(writer.write(as_bytes(std::string_view(part).substr(at, 7777))), SealStatus::ok);
    }
    EXPECT_EQ(writer.finish(), SealStatus::ok);
    position = writer.next_position();
  }
  return bytes_of(temp);
}

// What a reader of bytes gives: its status, and all its plaintext (empty
// when a read failed).
struct Unsealed {
  ReadStatus status = ReadStatus::io_error;
  size_t parts = 0;
  std::string plain;
  ReadStatus read_status = ReadStatus::io_error;
};
inline Unsealed unseal(const std::string& bytes, const SealKeys& keys) {
  const auto temp = file_holding(bytes);
  SealedReader reader;
  Unsealed result;
  result.status = reader.open(temp->fd(), keys);
  result.parts = reader.parts().size();
  result.plain.resize(reader.plain_size());
  result.read_status = reader.read(0, {reinterpret_cast<uint8_t*>(result.plain.data()), result.plain.size()});
  return result;
}

}  // namespace tolvu::crypto::testing

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-256 (FIPS 180-4), for the checksums of a batch's manifest: small
// enough to keep here rather than bring in a cryptography library for it.
class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  // Adds bytes to the message.
  void Update(const void* bytes, std::size_t size);
  // The digest of everything added; the object is spent afterwards.
  Digest Finish();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> block_{};
  std::size_t blockSize_ = 0;  // bytes waiting in block_
  std::uint64_t length_ = 0;   // bytes added in all
};

// The digest in lower-case hexadecimal, as sha256sum prints it.
std::string HexDigest(const Sha256::Digest& digest);
std::string Sha256Hex(std::string_view bytes);

// The size and the SHA-256 (hexadecimal) of the file at path; false with the
// reason in error when it cannot be read.
bool HashFile(const std::string& path, std::uint64_t& size, std::string& sha256, std::string& error);

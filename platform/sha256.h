// SHA-256, fed piece by piece as the bytes arrive. The system's provider is had through
// Platform::NewSha256 (OpenSSL on the simulated PC, CryptoAPI on Windows); the portable code
// here serves only a Windows without a SHA-256 provider (XP before SP3).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  virtual ~Sha256() = default;
  // Starts over, as if nothing had been fed.
  virtual void Reset() = 0;
  virtual void Update(const void* bytes, size_t count) = 0;
  // The digest of everything fed since the start or the last Reset or Finish; the hash starts
  // over afterwards. False when the provider failed on the way: there is no digest then, and
  // nothing fed since the last start is to be trusted.
  virtual bool Finish(Sha256Digest& digest) = 0;
  // Finish as 64 lower-case hex digits; empty when the provider failed (so it never equals a
  // listed hash: a hash that could not be had is a mismatch, never a match).
  std::string FinishHex();
};

// FIPS 180-4 in portable C++.
std::unique_ptr<Sha256> NewPortableSha256();

// 64 lower-case hex digits of a digest.
std::string DigestHex(const Sha256Digest& digest);

// The bytes fed to the hash whole, and its FinishHex.
std::string Sha256HexOf(Sha256& hash, const std::string& bytes);

}  // namespace plat

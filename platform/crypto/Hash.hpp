#pragma once
// Digests, HMAC and constant-time comparison.
#include <array>
#include <cstddef>
#include <memory>

#include "platform/Bytes.hpp"

namespace halvo::platform {

enum class HashFunction { sha1, sha256, sha512 };

std::size_t digestSize(HashFunction function);  // 20, 32 or 64

Bytes digest(HashFunction function, ByteView data);
Bytes sha256(ByteView data);
// MD5 is broken for anything secret or signed; it is here only because some formats name
// files by it (the freedesktop thumbnail cache).
Bytes md5(ByteView data);

// SHA-256 over data that arrives in pieces (files, uploads).
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(Sha256Hasher&&) noexcept;
  Sha256Hasher& operator=(Sha256Hasher&&) noexcept;

  void update(ByteView data);
  // The digest of everything so far; the hasher starts afresh afterwards.
  Bytes finalize();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Two SHA-256 digests taken side by side, each over its own stream of pieces. Where both
// have whole blocks waiting they are compressed together: with the processor's SHA
// instructions one digest's rounds mostly wait on the rounds before, so two interleaved
// give nearly twice the bytes per second of one. Without them, two plain digests.
class Sha256Pair {
 public:
  Sha256Pair();
  ~Sha256Pair();
  Sha256Pair(Sha256Pair&&) noexcept;
  Sha256Pair& operator=(Sha256Pair&&) noexcept;

  // `first` goes to the first digest and `second` to the second; either may be empty.
  void update(ByteView first, ByteView second);
  // Both digests of everything so far; the pair starts afresh afterwards.
  std::array<Bytes, 2> finalize();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

namespace detail {
bool sha256PairInterleavedAvailable();
// Off: every pair hashes as two plain digests (so tests can hold the two roads side by side).
void setSha256PairInterleaved(bool enabled);
}  // namespace detail

// Any key length, including empty and longer than the block.
Bytes hmac(HashFunction function, ByteView key, ByteView message);
Bytes hmacSha256(ByteView key, ByteView message);

// Different lengths answer false at once; equal lengths take time that depends on the
// length alone.
bool constantTimeEquals(ByteView a, ByteView b);

}  // namespace halvo::platform

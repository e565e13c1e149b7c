#pragma once
// Digests, HMAC and constant-time comparison.
#include <cstddef>
#include <memory>

#include "platform/Bytes.hpp"

namespace halvo::platform {

enum class HashFunction { sha1, sha256, sha512 };

std::size_t digestSize(HashFunction function);  // 20, 32 or 64

Bytes digest(HashFunction function, ByteView data);
Bytes sha256(ByteView data);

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

// Any key length, including empty and longer than the block.
Bytes hmac(HashFunction function, ByteView key, ByteView message);
Bytes hmacSha256(ByteView key, ByteView message);

// Different lengths answer false at once; equal lengths take time that depends on the
// length alone.
bool constantTimeEquals(ByteView a, ByteView b);

}  // namespace halvo::platform

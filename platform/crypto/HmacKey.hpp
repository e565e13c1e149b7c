#pragma once
// HMAC with the key's inner and outer pads hashed once and kept, for many messages under
// one key (one-time codes of a whole vault at every tick).
#include <memory>

#include "platform/Bytes.hpp"
#include "platform/crypto/Hash.hpp"

namespace halvo::platform {

class HmacKey {
 public:
  HmacKey(HashFunction function, ByteView key);
  ~HmacKey();
  HmacKey(HmacKey&&) noexcept;
  HmacKey& operator=(HmacKey&&) noexcept;

  // The same bytes as hmac(function, key, message). Safe from several threads.
  Bytes mac(ByteView message) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace halvo::platform

#pragma once
// The HMAC behind every code, by the code's hash: one-shot, or with the key's inner and
// outer pads hashed once and kept, for computing many codes of one item.
#include <memory>

#include "codes/OTPCode.hpp"

namespace halvo {

platform::Bytes otpMac(OTPAlgorithm algorithm, platform::ByteView key, platform::ByteView message);

class OTPMacKey {
 public:
  OTPMacKey(OTPAlgorithm algorithm, platform::ByteView key);
  ~OTPMacKey();
  OTPMacKey(OTPMacKey&&) noexcept;
  OTPMacKey& operator=(OTPMacKey&&) noexcept;

  // Same bytes as otpMac with the key given at creation. Safe from several threads.
  platform::Bytes mac(platform::ByteView message) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace halvo

#pragma once
// One item's code generator with its HMAC key pads hashed once, for the screens that
// compute every code each second.
#include "codes/OTPCode.hpp"
#include "codes/OTPMac.hpp"

namespace halvo {

class OTPCodeGenerator {
 public:
  explicit OTPCodeGenerator(OTPCode code);
  const OTPCode& otpCode() const { return code_; }
  // The same text as OTPCode::code at that moment.
  std::string code(double unixSeconds) const;
  std::string code(std::chrono::system_clock::time_point at) const { return code(unixSeconds(at)); }

 private:
  OTPCode code_;
  OTPMacKey key_;
};

}  // namespace halvo

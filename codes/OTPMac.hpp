#pragma once
// The HMAC behind every code, by the code's hash.
#include "codes/OTPCode.hpp"

namespace halvo {

platform::Bytes otpMac(OTPAlgorithm algorithm, platform::ByteView key, platform::ByteView message);

}  // namespace halvo

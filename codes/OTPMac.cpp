#include "codes/OTPMac.hpp"

#include "platform/crypto/Hash.hpp"

namespace halvo {

platform::Bytes otpMac(OTPAlgorithm algorithm, platform::ByteView key, platform::ByteView message) {
  const auto function = algorithm == OTPAlgorithm::sha1     ? platform::HashFunction::sha1
                        : algorithm == OTPAlgorithm::sha256 ? platform::HashFunction::sha256
                                                            : platform::HashFunction::sha512;
  return platform::hmac(function, key, message);
}

}  // namespace halvo

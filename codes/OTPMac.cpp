#include "codes/OTPMac.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace halvo {

platform::Bytes otpMac(OTPAlgorithm algorithm, platform::ByteView key, platform::ByteView message) {
  const EVP_MD* md = algorithm == OTPAlgorithm::sha1     ? EVP_sha1()
                     : algorithm == OTPAlgorithm::sha256 ? EVP_sha256()
                                                         : EVP_sha512();
  platform::Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(), &length);
  out.resize(length);
  return out;
}

}  // namespace halvo

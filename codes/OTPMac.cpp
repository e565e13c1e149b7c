/*
 * Maps a code's algorithm to a platform hash and computes HMACs with it, either in one call or
 * through a key object that is built once and used for many messages.
 */
#include "codes/OTPMac.hpp"

#include "platform/crypto/Hash.hpp"
#include "platform/crypto/HmacKey.hpp"

namespace halvo {

namespace {

platform::HashFunction hashOf(OTPAlgorithm algorithm) {
  return algorithm == OTPAlgorithm::sha1     ? platform::HashFunction::sha1
         : algorithm == OTPAlgorithm::sha256 ? platform::HashFunction::sha256
                                             : platform::HashFunction::sha512;
}

}  // namespace

platform::Bytes otpMac(OTPAlgorithm algorithm, platform::ByteView key, platform::ByteView message) {
  return platform::hmac(hashOf(algorithm), key, message);
}

struct OTPMacKey::State {
  platform::HmacKey key;
};

OTPMacKey::OTPMacKey(OTPAlgorithm algorithm, platform::ByteView key)
    : state_(std::make_unique<State>(State{platform::HmacKey(hashOf(algorithm), key)})) {}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
OTPMacKey::~OTPMacKey() = default;
OTPMacKey::OTPMacKey(OTPMacKey&&) noexcept = default;
OTPMacKey& OTPMacKey::operator=(OTPMacKey&&) noexcept = default;

// A moved-from key has a null state_, so it must be assigned again before this call.
platform::Bytes OTPMacKey::mac(platform::ByteView message) const { return state_->key.mac(message); }

}  // namespace halvo

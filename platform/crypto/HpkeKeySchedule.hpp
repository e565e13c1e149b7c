#pragma once
// Private to the layer and its tests: the steps of the HPKE key schedule, so that each
// published intermediate can be checked on its own.
#include "platform/Bytes.hpp"

namespace halvo::platform::detail {

struct HpkeKeys {
  Bytes key;        // 32 bytes
  Bytes baseNonce;  // 12 bytes
};

// DHKEM ExtractAndExpand over the X25519 result with kem_context = enc ‖ pkR.
Bytes hpkeSharedSecret(ByteView dh, ByteView encapsulatedKey, ByteView recipientPublic);
// Base mode: no PSK.
HpkeKeys hpkeKeySchedule(ByteView sharedSecret, ByteView info);

}  // namespace halvo::platform::detail

#pragma once
// The crypto layer in one include. Secure random bytes are in platform/Random.hpp.
#include "platform/crypto/Aead.hpp"
#include "platform/crypto/Base32.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/CryptoError.hpp"
#include "platform/crypto/Curve25519.hpp"
#include "platform/crypto/Hash.hpp"
#include "platform/crypto/HmacKey.hpp"
#include "platform/crypto/Hpke.hpp"
#include "platform/crypto/Kdf.hpp"
#include "platform/crypto/P256.hpp"
#include "platform/Random.hpp"

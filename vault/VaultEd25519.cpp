/*
 * Decides whether an Ed25519 signature or public key is acceptable and, if not, names the first
 * rule it breaks. check tests the bytes of s, the key and R before it calls the platform library,
 * so it returns equation only for input that passed the encoding tests. checkPublicKey applies the
 * key's share of those rules when there is no signature. The small-order table and the two bounds
 * are decoded from hex on first use and then shared by later calls.
 */
#include "vault/VaultEd25519.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "platform/EnumText.hpp"
#include "platform/crypto/Curve25519.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo::VaultEd25519 {

namespace {

// Indexed by the numeric value of Refusal, so the order must follow the enum's; the assertion
// below compares only the counts.
constexpr std::array<std::string_view, 7> refusalTexts = {
    "length", "s-not-below-L", "public-key-non-canonical", "public-key-small-order", "R-non-canonical",
    "R-small-order", "equation"};
static_assert(refusalTexts.size() == kAllRefusals.size());

// Little-endian encodings of the small-order points and their non-canonical aliases:
// y = 0, 1, p − 1, p, p + 1 and the two order-8 y values, each with the sign bit clear
// and set.
constexpr std::array<std::string_view, 14> smallOrderHex = {
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "0100000000000000000000000000000000000000000000000000000000000000",
    "0100000000000000000000000000000000000000000000000000000000000080",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
};

const std::vector<Bytes>& smallOrderSet() {
  static const std::vector<Bytes> set = [] {
    std::vector<Bytes> out;
    for (auto hex : smallOrderHex) out.push_back(*dataFromHex(hex));
    return out;
  }();
  return set;
}

// The 32 bytes read as a little-endian number, optionally without the top bit, below a
// big-endian bound.
bool isBelow(ByteView encoding, const Bytes& bound, bool clearTopBit) {
  // Walks from the most significant byte down: encoding[31] meets bound[0], and the first
  // difference decides. Equal numbers end in false, so s = L and y = p are both refused. Both
  // callers have checked that 32 bytes are there.
  for (std::size_t i = 0; i < 32; ++i) {
    std::uint8_t b = encoding[31 - i];
    // In a point encoding this bit is the sign of x, not part of y, so a last byte of ff is
    // compared as 7f.
    if (i == 0 && clearTopBit) b &= 0x7F;
    if (b != bound[i]) return b < bound[i];
  }
  return false;
}

bool libraryVerifies(ByteView signature, ByteView message, ByteView publicKey) {
  // A key the library cannot load counts as a failed verification.
  auto key = platform::Ed25519PublicKey::fromRaw(publicKey);
  return key && key->isValidSignature(signature, message);
}

bool libraryTakesKey(ByteView publicKey) { return platform::Ed25519PublicKey::fromRaw(publicKey).has_value(); }

}  // namespace

std::string_view toString(Refusal refusal) { return refusalTexts[static_cast<std::size_t>(refusal)]; }

std::optional<Refusal> refusalFromString(std::string_view text) {
  return platform::enumFromText(text, kAllRefusals, [](Refusal r) { return toString(r); });
}

const Bytes& groupOrder() {
  static const Bytes order = *dataFromHex("1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed");
  return order;
}

const Bytes& fieldPrime() {
  static const Bytes prime = *dataFromHex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed");
  return prime;
}

bool isSmallOrderEncoding(ByteView encoding) {
  // The comparison below reads 32 bytes from encoding without checking its end, so the length must
  // be settled first.
  if (encoding.size() != 32) return false;
  for (const auto& entry : smallOrderSet())
    if (std::equal(entry.begin(), entry.end(), encoding.begin())) return true;
  return false;
}

std::optional<Refusal> check(ByteView signature, ByteView message, ByteView publicKey) {
  if (publicKey.size() != 32 || signature.size() != 64) return Refusal::length;
  ByteView r = signature.subspan(0, 32);
  ByteView s = signature.subspan(32, 32);
  // All 256 bits of s count, while the sign bit of the key and of R is masked.
  if (!isBelow(s, groupOrder(), false)) return Refusal::sNotBelowL;
  if (!isBelow(publicKey, fieldPrime(), true)) return Refusal::keyNonCanonical;
  // The key 01 00 … 00 80 passes the test above, since clearing its sign bit leaves 1, and is
  // caught here. The table's entries for p and p + 1 were already refused as non-canonical.
  if (isSmallOrderEncoding(publicKey)) return Refusal::keySmallOrder;
  if (!isBelow(r, fieldPrime(), true)) return Refusal::rNonCanonical;
  if (isSmallOrderEncoding(r)) return Refusal::rSmallOrder;
  if (!libraryVerifies(signature, message, publicKey)) return Refusal::equation;
  return std::nullopt;
}

std::optional<Refusal> checkPublicKey(ByteView publicKey) {
  if (publicKey.size() != 32) return Refusal::length;
  if (!isBelow(publicKey, fieldPrime(), true)) return Refusal::keyNonCanonical;
  if (isSmallOrderEncoding(publicKey)) return Refusal::keySmallOrder;
  // With no signature to verify, equation here means that the library could not load the key.
  if (!libraryTakesKey(publicKey)) return Refusal::equation;
  return std::nullopt;
}

}  // namespace halvo::VaultEd25519

/*
 * Turns a 16-byte secret into text a user can type, reads that text back, and derives key pairs
 * from the secret. groups() goes from secret to bits to 5-bit symbols; parse walks the same path
 * backwards and recomputes the check symbols before it hands out a key. Both directions share
 * checkCharacters and one alphabet, so a change to either makes keys already written down stop
 * parsing.
 */
#include "vault/RecoveryKey.hpp"

#include "platform/UnicodeText.hpp"
#include "platform/crypto/Kdf.hpp"
#include "vault/VaultBytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace {

// Reads the bits in fives, highest first, as indexes into the alphabet: 10110 is 22, which gives
// 'P'. Up to four bits left over at the end are dropped.
std::string symbolsOf(const std::vector<bool>& bits) {
  std::string out;
  for (std::size_t i = 0; i + 5 <= bits.size(); i += 5) {
    int v = 0;
    for (std::size_t k = 0; k < 5; ++k) v = v * 2 + (bits[i + k] ? 1 : 0);
    out.push_back(recoveryAlphabet[static_cast<std::size_t>(v)]);
  }
  return out;
}

std::vector<bool> bitsOf(platform::ByteView bytes) {
  std::vector<bool> bits;
  for (std::uint8_t b : bytes)
    for (int k = 7; k >= 0; --k) bits.push_back((b >> k) & 1);
  return bits;
}

}  // namespace

std::optional<RecoveryKey> RecoveryKey::fromSecret(platform::ByteView secret) {
  auto bytes = halvo::sixteenByteDataOrNil(secret);
  if (!bytes) return std::nullopt;
  return RecoveryKey(std::move(*bytes));
}

RecoveryKey RecoveryKey::generate() { return RecoveryKey(randomData(16)); }

RecoveryKey::~RecoveryKey() { platform::wipe(secret_); }

std::string RecoveryKey::checkCharacters(platform::ByteView secret) {
  Bytes input = lengthPrefixedUTF8("halvo/v1/recovery-check");
  input.insert(input.end(), secret.begin(), secret.end());
  Bytes digest = sha256(input);
  auto bits = bitsOf(platform::ByteView(digest.data(), 2));
  // Ten of the 16 bits are kept, which makes exactly two symbols.
  bits.resize(10);
  return symbolsOf(bits);
}

std::vector<std::string> RecoveryKey::groups() const {
  auto bits = bitsOf(secret_);
  // With these two bits the 128 of the secret become 130, exactly 26 symbols; without them the
  // last 3 secret bits would be dropped. The 2 check symbols bring the text to 28.
  bits.push_back(false);  // version 0
  bits.push_back(false);
  std::string text = symbolsOf(bits) + checkCharacters(secret_);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); i += 4) out.push_back(text.substr(i, 4));
  return out;
}

platform::Result<RecoveryKey, RecoveryKey::ParseError> RecoveryKey::parse(std::string_view text) {
  using K = ParseError::Kind;
  std::string symbols;
  // What the user sees as one character is read as one: a letter with an accent is a bad
  // character whole, not a letter and then a stray mark.
  for (std::string_view ch : platform::characters(text)) {
    if (ch == "-" || platform::isBlank(ch)) continue;
    const unsigned char c = static_cast<unsigned char>(ch[0]);
    if (ch.size() != 1 || c >= 0x80) return std::unexpected(ParseError{K::badCharacter, std::string(ch), 0});
    char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    if (upper == 'I' || upper == 'L') upper = '1';
    if (upper == 'O') upper = '0';
    if (recoveryAlphabet.find(upper) == std::string_view::npos)
      return std::unexpected(ParseError{K::badCharacter, std::string(ch), 0});
    symbols.push_back(upper);
  }
  if (symbols.size() != 28) return std::unexpected(ParseError{K::wrongLength, {}, static_cast<std::int64_t>(symbols.size())});
  std::vector<bool> bits;
  for (std::size_t i = 0; i < 26; ++i) {
    auto v = recoveryAlphabet.find(symbols[i]);
    for (int k = 4; k >= 0; --k) bits.push_back((v >> k) & 1);
  }
  // Tested before the checksum, so a key with either version bit set is reported as newer even
  // when its check symbols do not match.
  if (bits[128] || bits[129]) return std::unexpected(ParseError{K::newerVersion, {}, 0});
  Bytes secret(16);
  // Packs the bits back, highest first: bit 9 sets 0x40 in byte 1.
  for (std::size_t i = 0; i < 128; ++i)
    if (bits[i]) secret[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  if (checkCharacters(secret) != symbols.substr(26)) return std::unexpected(ParseError{K::checksum, {}, 0});
  return RecoveryKey(std::move(secret));
}

Bytes RecoveryKey::derivedKey(std::string_view label) const {
  return platform::hkdfSha256(secret_, lengthPrefixedUTF8(recoveryKeySaltLabel), lengthPrefixedUTF8(label), 32);
}

platform::CryptoResult<platform::X25519PrivateKey> RecoveryKey::agreementKey(std::string_view label) const {
  Bytes raw = derivedKey(label);
  auto key = platform::X25519PrivateKey::fromRaw(raw);
  // The result is held in a variable so that the raw bytes are wiped whether or not they made a
  // key.
  platform::wipe(raw);
  return key;
}

platform::CryptoResult<platform::Ed25519PrivateKey> RecoveryKey::signingKey(std::string_view label) const {
  Bytes raw = derivedKey(label);
  auto key = platform::Ed25519PrivateKey::fromSeed(raw);
  platform::wipe(raw);
  return key;
}

}  // namespace halvo

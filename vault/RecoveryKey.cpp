#include "vault/RecoveryKey.hpp"

#include "platform/crypto/Kdf.hpp"
#include "vault/VaultBytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace {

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

// Length of the UTF-8 sequence starting with this byte (1 for a stray byte).
std::size_t sequenceLength(unsigned char c) {
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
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
  bits.resize(10);
  return symbolsOf(bits);
}

std::vector<std::string> RecoveryKey::groups() const {
  auto bits = bitsOf(secret_);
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
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Unicode separators count as blanks; any other character refuses as typed.
      std::size_t n = std::min(sequenceLength(c), text.size() - i);
      std::string_view ch = text.substr(i, n);
      static constexpr std::string_view blanks[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80",
                                                    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
                                                    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                                    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                                    "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
      bool blank = false;
      for (auto b : blanks) blank = blank || ch == b;
      if (!blank) return std::unexpected(ParseError{K::badCharacter, std::string(ch), 0});
      i += n;
      continue;
    }
    ++i;
    if (c == ' ' || c == '-' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
    char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    if (upper == 'I' || upper == 'L') upper = '1';
    if (upper == 'O') upper = '0';
    if (recoveryAlphabet.find(upper) == std::string_view::npos)
      return std::unexpected(ParseError{K::badCharacter, std::string(1, static_cast<char>(c)), 0});
    symbols.push_back(upper);
  }
  if (symbols.size() != 28) return std::unexpected(ParseError{K::wrongLength, {}, static_cast<std::int64_t>(symbols.size())});
  std::vector<bool> bits;
  for (std::size_t i = 0; i < 26; ++i) {
    auto v = recoveryAlphabet.find(symbols[i]);
    for (int k = 4; k >= 0; --k) bits.push_back((v >> k) & 1);
  }
  if (bits[128] || bits[129]) return std::unexpected(ParseError{K::newerVersion, {}, 0});
  Bytes secret(16);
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

#pragma once
// The recovery key: 16 random bytes the user keeps apart from the Macs, shown as 28
// Crockford base-32 symbols in 7 groups of 4 with two check symbols, and the source of
// the vault's recovery agreement and signing keys.
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/crypto/CryptoError.hpp"
#include "platform/crypto/Curve25519.hpp"
#include "platform/Result.hpp"

namespace halvo {

// The one salt of every recovery-key derivation.
inline constexpr std::string_view recoveryKeySaltLabel = "halvo/v1/brambleq";
inline constexpr std::string_view recoveryAgreementLabel = "halvo/v1/recovery-x25519";
inline constexpr std::string_view recoverySigningLabel = "halvo/v1/recovery-ed25519";
inline constexpr std::string_view recoveryAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

class RecoveryKey {
 public:
  struct ParseError {
    enum class Kind { badCharacter, wrongLength, newerVersion, checksum };
    Kind kind = Kind::checksum;
    std::string character;  // badCharacter: the character as typed
    std::int64_t count = 0; // wrongLength: the symbols found
    bool operator==(const ParseError& o) const = default;
  };

  // None unless exactly 16 bytes.
  static std::optional<RecoveryKey> fromSecret(platform::ByteView secret);
  static RecoveryKey generate();
  static platform::Result<RecoveryKey, ParseError> parse(std::string_view text);
  // The 2 check symbols of a 16-byte secret.
  static std::string checkCharacters(platform::ByteView secret);

  const platform::Bytes& secret() const { return secret_; }
  std::vector<std::string> groups() const;

  platform::Bytes derivedKey(std::string_view label) const;
  platform::CryptoResult<platform::X25519PrivateKey> agreementKey(std::string_view label) const;
  platform::CryptoResult<platform::Ed25519PrivateKey> signingKey(std::string_view label) const;

  // Never the secret.
  std::string description() const { return "RecoveryKey(redacted)"; }
  bool operator==(const RecoveryKey& o) const = default;
  ~RecoveryKey();
  RecoveryKey(const RecoveryKey&) = default;
  RecoveryKey& operator=(const RecoveryKey&) = default;

 private:
  explicit RecoveryKey(platform::Bytes secret) : secret_(std::move(secret)) {}
  platform::Bytes secret_;
};

inline std::ostream& operator<<(std::ostream& out, const RecoveryKey& key) { return out << key.description(); }

}  // namespace halvo

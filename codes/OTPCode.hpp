#pragma once
// One validated two-factor code generator (TOTP, HOTP or Steam) and its code text.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "codes/CodesBase32.hpp"
#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

enum class OTPKind { totp, hotp, steam };
enum class OTPAlgorithm { sha1, sha256, sha512 };
inline constexpr std::array kAllOTPKinds{OTPKind::totp, OTPKind::hotp, OTPKind::steam};
inline constexpr std::array kAllOTPAlgorithms{OTPAlgorithm::sha1, OTPAlgorithm::sha256, OTPAlgorithm::sha512};
enum class OTPOrigin { manual, otpauth, qrScreen, qrImage, google, twoFAS, aegis, halvoBackup, twoStable };

std::string_view toString(OTPKind kind);
std::string_view toString(OTPAlgorithm algorithm);
std::string_view toString(OTPOrigin origin);
std::optional<OTPKind> otpKindFromString(std::string_view text);
std::optional<OTPAlgorithm> otpAlgorithmFromString(std::string_view text);

// The longest prefix of whole characters (grapheme clusters) within maxBytes of UTF-8.
std::string clipUTF8(std::string_view text, std::size_t maxBytes);

inline constexpr std::uint64_t maxOTPCounter = 9007199254740991ULL;  // 2^53 - 1
inline constexpr std::size_t maxLabelBytes = 256;
inline constexpr std::size_t maxNoteBytes = 1024;

struct OTPCode {
  // Why the validating constructor refused.
  struct Invalid {
    enum class Kind { secret, digits, period, counter, missingCounter, steamShape };
    Kind kind = Kind::secret;
    CodesBase32::Failure secret;  // for Kind::secret
    std::int64_t value = 0;       // digits or period given
    std::uint64_t counter = 0;    // for Kind::counter
    bool operator==(const Invalid&) const = default;

    static Invalid ofSecret(CodesBase32::Failure f) { return make(Kind::secret, f, 0, 0); }
    static Invalid ofDigits(std::int64_t digits) { return make(Kind::digits, {}, digits, 0); }
    static Invalid ofPeriod(std::int64_t period) { return make(Kind::period, {}, period, 0); }
    static Invalid ofCounter(std::uint64_t counter) { return make(Kind::counter, {}, 0, counter); }
    static Invalid of(Kind kind) { return make(kind, {}, 0, 0); }

   private:
    static Invalid make(Kind k, CodesBase32::Failure f, std::int64_t v, std::uint64_t c) {
      Invalid i;
      i.kind = k;
      i.secret = f;
      i.value = v;
      i.counter = c;
      return i;
    }
  };

  // The fields that decide which codes come out; labels and counter are not part of it.
  struct DuplicateKey {
    platform::Bytes secret;
    OTPKind kind = OTPKind::totp;
    OTPAlgorithm algorithm = OTPAlgorithm::sha1;
    std::int64_t digits = 6;
    std::optional<std::int64_t> period;
    bool operator==(const DuplicateKey&) const = default;
  };

  OTPKind kind = OTPKind::totp;
  platform::Bytes secret;
  OTPAlgorithm algorithm = OTPAlgorithm::sha1;
  std::int64_t digits = 6;
  std::optional<std::int64_t> period;
  std::optional<std::uint64_t> counter;
  std::string issuer;
  std::string account;
  std::string note;

  // The secret byte for byte; the texts as Unicode strings (canonically equivalent is equal).
  bool operator==(const OTPCode& o) const;

  static platform::Result<OTPCode, Invalid> make(OTPKind kind, platform::Bytes secret, OTPAlgorithm algorithm,
                                              std::int64_t digits, std::optional<std::int64_t> period,
                                              std::optional<std::uint64_t> counter, std::string_view issuer,
                                              std::string_view account, std::string_view note);

  DuplicateKey duplicateKey() const { return {secret, kind, algorithm, digits, period}; }

  // Seconds since 1970 as a double, so sub-second dates and odd values (NaN, huge) work.
  std::string code(double unixSeconds) const;
  std::string code(std::chrono::system_clock::time_point at) const;

  // Shows the shape only: never the secret, issuer, account or note.
  std::string description() const;

  static std::uint64_t timeStep(double unixSeconds, std::int64_t period);
  static std::uint32_t hotpValue(platform::ByteView secret, std::uint64_t counter, OTPAlgorithm algorithm);
  static std::string steamCode(platform::ByteView secret, double unixSeconds);
};

std::string describe(const OTPCode::Invalid& invalid);
double unixSeconds(std::chrono::system_clock::time_point at);
// Test output and logs print the description, so a secret never reaches them.
std::ostream& operator<<(std::ostream& out, const OTPCode& code);

}  // namespace halvo

template <>
struct std::hash<halvo::OTPCode::DuplicateKey> {
  std::size_t operator()(const halvo::OTPCode::DuplicateKey& key) const noexcept;
};
template <>
struct std::hash<halvo::OTPCode> {
  std::size_t operator()(const halvo::OTPCode& code) const noexcept;
};

#include "codes/OTPCode.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <ostream>

#include "platform/EnumText.hpp"
#include "codes/OTPCodeGenerator.hpp"
#include "codes/OTPMac.hpp"
#include "platform/Result.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

std::string_view toString(OTPKind kind) {
  switch (kind) {
    case OTPKind::totp: return "totp";
    case OTPKind::hotp: return "hotp";
    case OTPKind::steam: return "steam";
  }
  return "totp";
}

std::string_view toString(OTPAlgorithm algorithm) {
  switch (algorithm) {
    case OTPAlgorithm::sha1: return "SHA1";
    case OTPAlgorithm::sha256: return "SHA256";
    case OTPAlgorithm::sha512: return "SHA512";
  }
  return "SHA1";
}

std::string_view toString(OTPOrigin origin) {
  switch (origin) {
    case OTPOrigin::manual: return "manual";
    case OTPOrigin::otpauth: return "otpauth";
    case OTPOrigin::qrScreen: return "qr-screen";
    case OTPOrigin::qrImage: return "qr-image";
    case OTPOrigin::google: return "google";
    case OTPOrigin::twoFAS: return "2fas";
    case OTPOrigin::aegis: return "aegis";
    case OTPOrigin::halvoBackup: return "halvo-backup";
    case OTPOrigin::twoStable: return "2stable";
  }
  return "manual";
}

std::optional<OTPKind> otpKindFromString(std::string_view text) {
  return platform::enumFromText(text, kAllOTPKinds, [](OTPKind k) { return toString(k); });
}

std::optional<OTPAlgorithm> otpAlgorithmFromString(std::string_view text) {
  return platform::enumFromText(text, kAllOTPAlgorithms, [](OTPAlgorithm a) { return toString(a); });
}

std::string clipUTF8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  const std::string whole = platform::withReplacementCharacters(text);
  return std::string(platform::charactersWithin(whole, maxBytes));
}

platform::Result<OTPCode, OTPCode::Invalid> OTPCode::make(OTPKind kind, platform::Bytes secret, OTPAlgorithm algorithm,
                                                       std::int64_t digits, std::optional<std::int64_t> period,
                                                       std::optional<std::uint64_t> counter, std::string_view issuer,
                                                       std::string_view account, std::string_view note) {
  using K = Invalid::Kind;
  if (secret.empty()) return std::unexpected(Invalid::ofSecret(CodesBase32::Failure::empty()));
  if (secret.size() > CodesBase32::maxSecretBytes) {
    return std::unexpected(
        Invalid::ofSecret(CodesBase32::Failure::badLength(static_cast<std::int64_t>(secret.size()))));
  }
  OTPCode code;
  code.kind = kind;
  code.secret = std::move(secret);
  switch (kind) {
    case OTPKind::totp: {
      if (digits < 4 || digits > 10) return std::unexpected(Invalid::ofDigits(digits));
      std::int64_t p = period.value_or(30);
      if (p < 1 || p > 3600) return std::unexpected(Invalid::ofPeriod(p));
      code.algorithm = algorithm;
      code.digits = digits;
      code.period = p;
      break;
    }
    case OTPKind::hotp:
      if (digits < 4 || digits > 10) return std::unexpected(Invalid::ofDigits(digits));
      if (!counter) return std::unexpected(Invalid::of(K::missingCounter));
      if (*counter > maxOTPCounter) return std::unexpected(Invalid::ofCounter(*counter));
      code.algorithm = algorithm;
      code.digits = digits;
      code.counter = counter;
      break;
    case OTPKind::steam:
      if (algorithm != OTPAlgorithm::sha1 || (period && *period != 30)) {
        return std::unexpected(Invalid::of(K::steamShape));
      }
      code.algorithm = OTPAlgorithm::sha1;
      code.digits = 5;
      code.period = 30;
      break;
  }
  code.issuer = clipUTF8(issuer, maxLabelBytes);
  code.account = clipUTF8(account, maxLabelBytes);
  code.note = clipUTF8(note, maxNoteBytes);
  return code;
}

std::uint64_t OTPCode::timeStep(double t, std::int64_t period) {
  if (std::isnan(t) || std::isinf(t) || t < 0 || std::signbit(t) || period < 1) return 0;
  double f = std::floor(t);
  auto p = static_cast<std::uint64_t>(period);
  if (f >= 9.2e18) return UINT64_MAX / p;
  return static_cast<std::uint64_t>(f) / p;
}

namespace {

std::array<std::uint8_t, 8> otpCounterMessage(std::uint64_t counter) {
  std::array<std::uint8_t, 8> message{};
  for (int i = 7; i >= 0; --i) {
    message[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter & 0xff);
    counter >>= 8;
  }
  return message;
}

std::uint32_t otpTruncate(platform::ByteView mac) {
  std::size_t offset = mac.back() & 0x0f;
  return (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) | (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
         (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | static_cast<std::uint32_t>(mac[offset + 3]);
}

std::string otpCodeText(const OTPCode& code, std::uint32_t value) {
  if (code.kind == OTPKind::steam) {
    static constexpr std::string_view alphabet = "23456789BCDFGHJKMNPQRTVWXY";
    std::string out;
    for (int i = 0; i < 5; ++i) {
      out.push_back(alphabet[value % 26]);
      value /= 26;
    }
    return out;
  }
  std::int64_t d = std::clamp<std::int64_t>(code.digits, 1, 10);
  std::uint64_t modulus = 1;
  for (std::int64_t i = 0; i < d; ++i) modulus *= 10;
  std::string text = std::to_string(static_cast<std::uint64_t>(value) % modulus);
  return std::string(static_cast<std::size_t>(d) - text.size(), '0') + text;
}

std::uint64_t otpMovingFactor(const OTPCode& code, double t) {
  switch (code.kind) {
    case OTPKind::totp: return OTPCode::timeStep(t, code.period.value_or(30));
    case OTPKind::hotp: return code.counter.value_or(0);
    case OTPKind::steam: return OTPCode::timeStep(t, 30);
  }
  return 0;
}

}  // namespace

std::uint32_t OTPCode::hotpValue(platform::ByteView secret, std::uint64_t counter, OTPAlgorithm algorithm) {
  return otpTruncate(otpMac(algorithm, secret, otpCounterMessage(counter)));
}

std::string OTPCode::steamCode(platform::ByteView secret, double unixSeconds) {
  OTPCode steam;
  steam.kind = OTPKind::steam;
  return otpCodeText(steam, hotpValue(secret, timeStep(unixSeconds, 30), OTPAlgorithm::sha1));
}

std::string OTPCode::code(double t) const {
  // Steam always uses SHA-1, whatever is stored.
  OTPAlgorithm hash = kind == OTPKind::steam ? OTPAlgorithm::sha1 : algorithm;
  return otpCodeText(*this, hotpValue(secret, otpMovingFactor(*this, t), hash));
}

OTPCodeGenerator::OTPCodeGenerator(OTPCode code)
    : code_(std::move(code)), key_(code_.kind == OTPKind::steam ? OTPAlgorithm::sha1 : code_.algorithm, code_.secret) {}

std::string OTPCodeGenerator::code(double t) const {
  return otpCodeText(code_, otpTruncate(key_.mac(otpCounterMessage(otpMovingFactor(code_, t)))));
}

double unixSeconds(std::chrono::system_clock::time_point at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

std::string OTPCode::code(std::chrono::system_clock::time_point at) const { return code(unixSeconds(at)); }

std::string OTPCode::description() const {
  switch (kind) {
    case OTPKind::totp:
      return "OTPCode(totp, " + std::string(toString(algorithm)) + ", " + std::to_string(digits) + " digits, " +
             std::to_string(period.value_or(0)) + " s)";
    case OTPKind::hotp:
      return "OTPCode(hotp, " + std::string(toString(algorithm)) + ", " + std::to_string(digits) + " digits)";
    case OTPKind::steam:
      return "OTPCode(steam)";
  }
  return "OTPCode(steam)";
}

std::ostream& operator<<(std::ostream& out, const OTPCode& code) { return out << code.description(); }

std::string describe(const OTPCode::Invalid& invalid) {
  using K = OTPCode::Invalid::Kind;
  switch (invalid.kind) {
    case K::secret: return "secret " + CodesBase32::describe(invalid.secret);
    case K::digits: return "digits " + std::to_string(invalid.value);
    case K::period: return "period " + std::to_string(invalid.value);
    case K::counter: return "counter " + std::to_string(invalid.counter);
    case K::missingCounter: return "missing counter";
    case K::steamShape: return "steam shape";
  }
  return "invalid";
}

bool OTPCode::operator==(const OTPCode& o) const {
  return kind == o.kind && secret == o.secret && algorithm == o.algorithm && digits == o.digits && period == o.period &&
         counter == o.counter && platform::canonicallyEqual(issuer, o.issuer) &&
         platform::canonicallyEqual(account, o.account) && platform::canonicallyEqual(note, o.note);
}

}  // namespace halvo

namespace {
inline void mix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
inline std::size_t hashBytes(const halvo::platform::Bytes& b) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}
inline std::size_t hashOptional(const auto& o) {
  return o ? std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(*o)) * 2 + 1 : 0;
}
}  // namespace

std::size_t std::hash<halvo::OTPCode::DuplicateKey>::operator()(const halvo::OTPCode::DuplicateKey& key) const noexcept {
  std::size_t seed = hashBytes(key.secret);
  mix(seed, static_cast<std::size_t>(key.kind));
  mix(seed, static_cast<std::size_t>(key.algorithm));
  mix(seed, std::hash<std::int64_t>{}(key.digits));
  mix(seed, hashOptional(key.period));
  return seed;
}

std::size_t std::hash<halvo::OTPCode>::operator()(const halvo::OTPCode& code) const noexcept {
  std::size_t seed = static_cast<std::size_t>(code.kind);
  mix(seed, hashBytes(code.secret));
  mix(seed, static_cast<std::size_t>(code.algorithm));
  mix(seed, std::hash<std::int64_t>{}(code.digits));
  mix(seed, hashOptional(code.period));
  mix(seed, hashOptional(code.counter));
  mix(seed, halvo::platform::canonicalHash(code.issuer));
  mix(seed, halvo::platform::canonicalHash(code.account));
  mix(seed, halvo::platform::canonicalHash(code.note));
  return seed;
}

#pragma once
// otpauth:// links (the Key URI format): reading one into a code, writing a code out.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "codes/OTPCode.hpp"
#include "platform/Result.hpp"

namespace halvo::OTPAuthURI {

struct Reason {
  enum class Kind { secret, code, unknownType, missingSecret, algorithm, digits, period, counter };
  Kind kind = Kind::unknownType;
  CodesBase32::Failure secret;  // for secret
  OTPCode::Invalid code;        // for code
  bool operator==(const Reason&) const = default;

  static Reason ofSecret(CodesBase32::Failure f) {
    Reason r;
    r.kind = Kind::secret;
    r.secret = f;
    return r;
  }
  static Reason ofCode(OTPCode::Invalid i) {
    Reason r;
    r.kind = Kind::code;
    r.code = i;
    return r;
  }
  static Reason of(Kind kind) {
    Reason r;
    r.kind = kind;
    return r;
  }
};

struct Failure {
  enum class Kind { notOTPAuth, tooLong, unsupportedKind, invalid };
  Kind kind = Kind::notOTPAuth;
  bool webAddress = false;    // notOTPAuth
  std::int64_t bytes = 0;     // tooLong
  std::string kindName;       // unsupportedKind
  Reason reason;              // invalid
  bool operator==(const Failure&) const = default;

  static Failure notOTPAuth(bool web) {
    Failure f;
    f.webAddress = web;
    return f;
  }
  static Failure tooLong(std::int64_t n) {
    Failure f;
    f.kind = Kind::tooLong;
    f.bytes = n;
    return f;
  }
  static Failure unsupportedKind(std::string name) {
    Failure f;
    f.kind = Kind::unsupportedKind;
    f.kindName = std::move(name);
    return f;
  }
  static Failure invalid(Reason reason) {
    Failure f;
    f.kind = Kind::invalid;
    f.reason = reason;
    return f;
  }
};

std::string describe(const Failure& failure);

platform::Result<OTPCode, Failure> parse(std::string_view text);
std::string link(const OTPCode& code);

// Lower-cased name → value; the first occurrence of a name wins.
std::map<std::string, std::string> queryItems(std::string_view query);
// Decoded label → issuer and account, split at the first ":" and trimmed.
std::pair<std::string, std::string> splitLabel(std::string_view label);
// Label as it stands in the link (still percent-encoded) → issuer and account.
std::pair<std::string, std::string> splitPathLabel(std::string_view label);
platform::Result<std::int64_t, Failure> integerParameter(std::string_view text, Reason::Kind reason);

}  // namespace halvo::OTPAuthURI

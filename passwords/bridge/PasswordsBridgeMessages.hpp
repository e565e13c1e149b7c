#pragma once
// The bridge's messages: a decoded request, the page it speaks of, a handed-out code,
// the login object and the bridge's time format. Requests and answers are JSON objects.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "codes/CodeOfferSite.hpp"
#include "passwords/vault/PasswordsValues.hpp"

namespace halvo {

struct PasswordsBridgeMessages {
  PasswordsBridgeMessages() = delete;

  struct Envelope {
    std::string type;
    std::optional<std::string> url;  // the "url" text, when it is a text that parses as an address reference
    const nlohmann::json* raw = nullptr;  // the whole request; lives as long as the request

    // None without a non-empty "type", or with a "v" that is not the integer 1.
    static std::optional<Envelope> of(const nlohmann::json& object);
    // The member when it is a non-empty text.
    std::optional<std::string> string(std::string_view member) const;
  };

  // The fields plus "type" (replacing any "type" there).
  static nlohmann::json reply(std::string_view type, nlohmann::json fields);
  static nlohmann::json reply(std::string_view type);
  static nlohmann::json error(std::string_view code);
  static nlohmann::json loginObject(const PasswordsLoginSummary& summary);
  // ISO 8601 in UTC to the second: 2026-01-01T00:00:00Z.
  static std::string bridgeTime(PasswordsDate date);
  // The scheme of an address text, lower-cased; empty without one.
  static std::string scheme(std::string_view url);
};

struct PasswordsBridgePage {
  enum class Kind { signin, signup, change, code };
  std::string url;
  std::string site;
  Kind kind = Kind::signin;
  bool usernameField = false, passwordField = false, codeField = false;
  PasswordsBrowser browser = PasswordsBrowser::other;
  std::optional<std::string> browserVersion;
  bool operator==(const PasswordsBridgePage&) const = default;
  static std::optional<Kind> kindFromString(std::string_view text);
};

struct PasswordsBridgeCode {
  std::string digits;
  PasswordsDate expiresAt;
  bool operator==(const PasswordsBridgeCode&) const = default;
};

}  // namespace halvo
